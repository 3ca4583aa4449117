/*
 * Gives each request its own main context and its own session-bus connection. private_main_context
 * makes a new context the thread's default while it lives. open_session_bus looks up the session
 * bus address and opens a new authenticated message-bus connection; on failure it logs and returns
 * null. The context should exist first, so the connection dispatches its signals on it.
 */
#include "foundation/platform/session_bus.h"

#include <string>

#include "foundation/log.h"

namespace osb::platform {

private_main_context::private_main_context() : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
}

private_main_context::~private_main_context() {
    // Pending sources are dispatched without blocking while the context is still the thread's
    // default, so callbacks the request left queued still run before the pop and unref.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
}

bus_connection open_session_bus(std::string_view subsystem, std::string_view purpose) {
    // Logs and returns a null connection. The otherwise text stands in as the reason when GLib
    // gave no error.
    const auto refuse = [&](const GError* error, const char* otherwise) {
        logf(log_level::warning, subsystem, "no session bus for the %.*s: %s",
             static_cast<int>(purpose.size()), purpose.data(),
             error != nullptr ? error->message : otherwise);
        return bus_connection();
    };
    GError* raw_error = nullptr;
    const glib_string address(
        g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
    glib_error error(raw_error);
    if (!address) return refuse(error.get(), "no address");
    // The error pointer is cleared before reuse, because GLib expects the out-parameter to be
    // null; the earlier error is already owned by error.
    raw_error = nullptr;
    bus_connection connection(g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw_error));
    error.reset(raw_error);
    if (!connection) return refuse(error.get(), "no connection");
    g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
    return connection;
}

}  // namespace osb::platform
