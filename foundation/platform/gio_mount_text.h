// The texts of a GIO mount that the volume code reads (its name, and its root as a local path
// or a location), as std::string; GLib's copies are freed here.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

#include "foundation/platform/glib_owners.h"

namespace osb::platform {

// The text GLib handed over, freed; empty for none.
inline std::string take_glib_text(gchar* owned) {
    const glib_string text(owned);
    return text ? std::string(text.get()) : std::string();
}

inline std::string mount_name(GMount* mount) {
    return take_glib_text(g_mount_get_name(mount));
}

// The local path of the mount's root; empty for a mount with no local path.
inline std::string mount_root_path(GMount* mount) {
    const std::unique_ptr<GFile, object_unref> root(g_mount_get_root(mount));
    return root ? take_glib_text(g_file_get_path(root.get())) : std::string();
}

// The location of the mount's root ("file:///media/anna/Card", "smb://nas/photos").
inline std::string mount_root_uri(GMount* mount) {
    const std::unique_ptr<GFile, object_unref> root(g_mount_get_root(mount));
    return root ? take_glib_text(g_file_get_uri(root.get())) : std::string();
}

}  // namespace osb::platform
