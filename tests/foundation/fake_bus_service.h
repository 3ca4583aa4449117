// A stand-in service on the session bus for tests (a private bus from dbus-run-session): it
// owns a well-known name, exports one object with one interface, and hands each method call to
// the test's handler on a thread of its own, which runs a private main context.
#pragma once

#include <gio/gio.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "foundation/platform/glib_owners.h"

namespace osb::test {

class fake_bus_service {
  public:
    // Called on the service's thread for each method call; it must answer the invocation.
    using handler =
        std::function<void(GDBusConnection* connection, const char* sender, const char* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation)>;

    // introspection: a <node> with the one interface the object at path offers.
    fake_bus_service(std::string name, const char* path, const char* introspection, handler on_call)
        : name_(std::move(name)),
          on_call_(std::move(on_call)),
          context_(g_main_context_new()),
          loop_(g_main_loop_new(context_.get(), FALSE)) {
        g_main_context_push_thread_default(context_.get());
        const platform::glib_string address(
            g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        if (address) {
            connection_.reset(g_dbus_connection_new_for_address_sync(
                address.get(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr));
        }
        if (connection_) {
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
            static const GDBusInterfaceVTable vtable = {on_method, nullptr, nullptr, {}};
            registration_ = g_dbus_connection_register_object(
                connection_.get(), path, node->interfaces[0], &vtable, this, nullptr, nullptr);
            g_dbus_node_info_unref(node);
            owned_ = request_name();
        }
        g_main_context_pop_thread_default(context_.get());
        thread_ = std::thread([this] {
            g_main_context_push_thread_default(context_.get());
            g_main_loop_run(loop_.get());
            g_main_context_pop_thread_default(context_.get());
        });
    }

    ~fake_bus_service() {
        quit_loop(context_.get(), loop_.get());
        thread_.join();
        if (connection_) {
            if (owned_) release_name();
            g_dbus_connection_unregister_object(connection_.get(), registration_);
            g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
            connection_.reset();
        }
        while (g_main_context_iteration(context_.get(), FALSE)) {
        }
    }

    fake_bus_service(const fake_bus_service&) = delete;
    fake_bus_service& operator=(const fake_bus_service&) = delete;

    // Whether it owns its name.
    bool ready() const { return owned_; }

    // Gives the name up: the service leaves the bus for its callers.
    void release_name() {
        GVariant* reply = g_dbus_connection_call_sync(
            connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", name_.c_str()),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply != nullptr) g_variant_unref(reply);
        owned_ = false;
    }

  private:
    // Quits from a source of the loop's own context, so a quit before the loop runs is not lost.
    static void quit_loop(GMainContext* context, GMainLoop* loop) {
        g_main_context_invoke(
            context,
            [](gpointer l) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(l));
                return G_SOURCE_REMOVE;
            },
            loop);
    }

    bool request_name() {
        GVariant* reply = g_dbus_connection_call_sync(
            connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", name_.c_str(), 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply == nullptr) return false;
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        return result == 1;  // the primary owner
    }

    static void on_method(GDBusConnection* c, const gchar* sender, const gchar*, const gchar*,
                          const gchar* method, GVariant* parameters,
                          GDBusMethodInvocation* invocation, gpointer data) {
        static_cast<fake_bus_service*>(data)->on_call_(c, sender, method, parameters, invocation);
    }

    struct context_unref {
        void operator()(GMainContext* c) const { g_main_context_unref(c); }
    };
    struct loop_unref {
        void operator()(GMainLoop* l) const { g_main_loop_unref(l); }
    };
    std::string name_;
    handler on_call_;
    std::unique_ptr<GMainContext, context_unref> context_;
    std::unique_ptr<GMainLoop, loop_unref> loop_;
    std::unique_ptr<GDBusConnection, platform::object_unref> connection_;
    guint registration_ = 0;
    std::atomic<bool> owned_{false};
    std::thread thread_;
};

}  // namespace osb::test
