// A private connection to the desktop's session bus for one request, and the private GLib main
// context that the request's bus traffic is dispatched on. Each request has its own, so nothing
// waits on a context that no one runs and a changed bus address is honoured at once.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string_view>

#include "foundation/platform/glib_owners.h"

namespace osb::platform {

// A new main context, the calling thread's default while it lives, drained when it goes.
class private_main_context {
  public:
    private_main_context();
    ~private_main_context();
    private_main_context(const private_main_context&) = delete;
    private_main_context& operator=(const private_main_context&) = delete;
    GMainContext* get() const { return context_; }

  private:
    GMainContext* context_;
};

using bus_connection = std::unique_ptr<GDBusConnection, object_unref>;

// A new connection to the session bus (the process does not end when it closes); null when
// there is no session bus, after a warning "no session bus for the <purpose>: <reason>" from
// the subsystem. Open it while a private_main_context is the thread's default.
bus_connection open_session_bus(std::string_view subsystem, std::string_view purpose);

}  // namespace osb::platform
