// A stand-in for the desktop's file manager, for the reveal tests: it owns
// org.freedesktop.FileManager1 on the session bus (a private one from dbus-run-session), records
// each ShowItems call and answers it, or refuses it with an error when told.
#pragma once

#include <gio/gio.h>

#include <mutex>
#include <string>
#include <vector>

#include "tests/foundation/fake_bus_service.h"

namespace osb::test {

class fake_file_manager {
  public:
    struct call {
        std::vector<std::string> uris;
        std::string startup_id;
    };

    fake_file_manager()
        : service_("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", introspection,
                   [this](GDBusConnection*, const char*, const char* method, GVariant* parameters,
                          GDBusMethodInvocation* invocation) {
                       on_method(method, parameters, invocation);
                   }) {}

    bool ready() const { return service_.ready(); }

    // Whether the calls from now on are refused with an error.
    void refuse(bool refused) {
        std::lock_guard lock(mutex_);
        refuse_ = refused;
    }

    // The calls so far; the list is handed over.
    std::vector<call> take_calls() {
        std::lock_guard lock(mutex_);
        return std::move(calls_);
    }

  private:
    static constexpr const char* introspection =
        "<node><interface name='org.freedesktop.FileManager1'>"
        "<method name='ShowFolders'><arg type='as' name='URIs' direction='in'/>"
        "<arg type='s' name='StartupId' direction='in'/></method>"
        "<method name='ShowItems'><arg type='as' name='URIs' direction='in'/>"
        "<arg type='s' name='StartupId' direction='in'/></method>"
        "<method name='ShowItemProperties'><arg type='as' name='URIs' direction='in'/>"
        "<arg type='s' name='StartupId' direction='in'/></method>"
        "</interface></node>";

    void on_method(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
        call made;
        const gchar** uris = nullptr;
        const gchar* startup = nullptr;
        g_variant_get(parameters, "(^a&s&s)", &uris, &startup);
        for (const gchar** u = uris; u != nullptr && *u != nullptr; ++u) made.uris.emplace_back(*u);
        g_free(uris);
        made.startup_id = startup;
        bool refused = false;
        {
            std::lock_guard lock(mutex_);
            if (std::string(method) == "ShowItems") calls_.push_back(std::move(made));
            refused = refuse_;
        }
        if (refused) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.DBus.Error.Failed", "The folder cannot be opened");
        } else {
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    std::mutex mutex_;
    bool refuse_ = false;
    std::vector<call> calls_;
    fake_bus_service service_;  // last: its thread ends before the rest goes
};

}  // namespace osb::test
