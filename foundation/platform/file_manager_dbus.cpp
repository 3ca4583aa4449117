// ShowItems of org.freedesktop.FileManager1 through GDBus, on a private connection to the
// session bus. The bus starts the file manager when it is not running and it is installed.
#include <gio/gio.h>

#include <memory>

#include "foundation/log.h"
#include "foundation/platform/file_manager.h"
#include "foundation/platform/glib_owners.h"
#include "foundation/platform/session_bus.h"

namespace osb::platform {
namespace {

constexpr std::string_view subsystem = "foundation";
constexpr const char* manager_name = "org.freedesktop.FileManager1";
constexpr const char* manager_path = "/org/freedesktop/FileManager1";

struct variant_unref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};

}  // namespace

bool show_in_file_manager(const std::string& path) {
    const std::unique_ptr<GFile, object_unref> file(g_file_new_for_path(path.c_str()));
    const glib_string uri(g_file_get_uri(file.get()));
    if (!uri) return false;

    private_main_context context;
    const bus_connection connection = open_session_bus(subsystem, "file manager");
    if (!connection) return false;
    // The ^as conversion reads a null-terminated array, hence the trailing nullptr; the second
    // argument, the startup id, is sent empty.
    const char* uris[] = {uri.get(), nullptr};
    GError* raw_error = nullptr;
    // A timeout of -1 uses GDBus's default, and the call blocks this thread until a reply or an
    // error arrives.
    const std::unique_ptr<GVariant, variant_unref> reply(g_dbus_connection_call_sync(
        connection.get(), manager_name, manager_path, manager_name, "ShowItems",
        g_variant_new("(^ass)", uris, ""), G_VARIANT_TYPE("()"), G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, &raw_error));
    // Taken into an owner before anything else runs, so the error is freed on every path below.
    const glib_error error(raw_error);
    // The private connection is closed whether or not the call succeeded.
    g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
    if (!reply) {
        logf(log_level::warning, subsystem, "no file manager showed %s: %s", uri.get(),
             error ? error->message : "no answer");
        return false;
    }
    return true;
}

}  // namespace osb::platform
