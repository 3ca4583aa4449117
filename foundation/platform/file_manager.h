// Showing an item in the desktop's file manager: the freedesktop.org FileManager1 service
// (org.freedesktop.FileManager1.ShowItems) on the session bus, which Nautilus, Dolphin, Nemo,
// Caja and Thunar answer.
#pragma once

#include <string>

namespace osb::platform {

// Asks the file manager to open the folder of the item at the path and select the item. True
// when the file manager took the request; false, with a log line saying why, when there is no
// session bus, no file manager on it, or the file manager refused. Waits for the answer.
[[nodiscard]] bool show_in_file_manager(const std::string& path);

}  // namespace osb::platform
