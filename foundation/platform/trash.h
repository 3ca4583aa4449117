// Moving an item to the user's Trash: the one call the file layer needs from the desktop.
// On Linux this is the freedesktop.org Trash through GIO (trash_gio.cpp).
#pragma once

#include <string>

namespace osb::platform {

// Moves the file, folder or link at path (taken as it stands) to the user's Trash.
// True only when the item was moved; a missing item, or one the Trash refuses, gives false.
[[nodiscard]] bool trash_item(const std::string& path);

}  // namespace osb::platform
