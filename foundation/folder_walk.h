// Folder walks: the sub-folders of a folder, the files of a folder whose names end with one of a
// list of extensions, and their number, one level deep or at every level. Hidden (dot) items
// and packages are left out; the one-level folder listing also leaves out the start-up
// volume's system folders.
#pragma once

#include <string>
#include <string_view>

#include "foundation/text.h"

namespace osb {

// Appends the full paths of the folder's sub-folders. One level: the folder's own entries
// that are folders (not symbolic links), not hidden and browsable (is_browsable_folder), in
// directory order. Recursive: every folder below it at every depth, symbolic links to folders
// included (listed, not entered), except hidden items directly inside the folder and what lies
// below them; packages are listed and entered. Missing or unreadable folders add nothing.
// Always true.
[[nodiscard]] bool list_folders(std::string_view folder, bool recursive, string_list& out);

// Appends, in directory order, the full paths of the regular files directly in the folder (or,
// recursive, at every depth) whose names are not hidden and end with one of the extensions
// (name_has_extension). Hidden folders and packages are neither listed nor entered, nor is
// another mounted file system; symbolic links are not followed below the folder. A hidden or
// package folder yields nothing, and so does a one-level walk of a folder whose path holds a
// component starting with "." after its first character. False only when the walk cannot be
// started (an empty path); a missing or unreadable folder gives true and nothing.
[[nodiscard]] bool list_files(std::string_view folder, bool recursive,
                              const string_list& extensions, string_list& out);

// count := the number of paths list_files would append for the same arguments; false
// (count 0) when the walk cannot be started.
[[nodiscard]] bool count_files(std::string_view folder, bool recursive,
                               const string_list& extensions, int& count);

// Whether the item is a folder with a package suffix (see platform/packages.h). False for an
// empty path or an item that cannot be examined.
[[nodiscard]] bool is_package(std::string_view path);

// Whether a folder may be shown in a one-level folder listing: not empty, not the start-up
// volume or one of its system folders, not a package, examinable and not hidden.
[[nodiscard]] bool is_browsable_folder(std::string_view path);

// Whether a file name is at least five bytes long and its extension is one of the entries of
// the list, compared whole and without regard to ASCII case.
[[nodiscard]] bool name_has_extension(std::string_view name, const string_list& extensions);

}  // namespace osb
