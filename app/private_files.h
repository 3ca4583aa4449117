// Private folders and files of the shell (the runtime folder, the password file, the settings):
// a folder of this user with the mode 0700, and a file replaced whole through a 0600 temporary
// file and one rename.
#pragma once

#include <string>
#include <string_view>

namespace osb {

// Makes the folder (and its parents) when missing; true when it is a real folder of this user
// with the mode 0700 (a wider mode is narrowed). A link there is refused.
[[nodiscard]] bool make_private_folder(const std::string& folder);

// Writes the bytes to a new 0600 file beside `path` and renames it over `path` (a link there is
// replaced, not followed). The folder must exist. True when the new file is in place.
[[nodiscard]] bool replace_private_file(const std::string& path, std::string_view bytes);

}  // namespace osb
