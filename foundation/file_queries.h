// Questions about single files and folders: existence, writability, dates and size,
// and a few list helpers built on them. Paths are UTF-8 POSIX texts, normalised first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/text.h"

namespace osb {

// Something exists at the path and it is not a folder (links are followed).
[[nodiscard]] bool file_exists(std::string_view path);

// A folder exists at the path.
[[nodiscard]] bool folder_exists(std::string_view path);

// A regular file (not a folder, device or pipe; a link is followed) is at the path, taken as
// given (not normalised); never for a path holding a NUL byte.
[[nodiscard]] bool is_regular_file(std::string_view path);

// The path is not writable for this process; a path where nothing exists counts as read-only.
[[nodiscard]] bool is_read_only(std::string_view path);

// The item's creation date (its birth time where the file system keeps one, else its
// content modification date), content modification date and attribute modification date,
// in seconds since 1970-01-01 UTC, and the size in bytes of a file's data (0 for a folder).
// False, with the outputs untouched, when the item cannot be read.
[[nodiscard]] bool get_file_dates(std::string_view path, std::int64_t& created,
                                  std::int64_t& modified, std::int64_t& attributes_modified,
                                  std::int64_t& data_size);

// The name shown for a listed item: for an existing file, the name of the folder that
// holds it; otherwise the text after the path's last "/".
void last_path_component(std::string_view path, std::string& out);

// The path when no folder exists there; else the first of path + suffix,
// path + suffix + separator + "2", "3", ... at which no folder exists.
std::string unique_folder_path(std::string_view path, std::string_view suffix,
                               std::string_view separator);

// Removes the entries at which no file exists (a folder counts as missing); true when
// entries remain.
[[nodiscard]] bool keep_existing_files(string_list& paths);

// Appends each entry to existing or missing by file_exists; true when none is missing.
[[nodiscard]] bool partition_existing_files(const string_list& paths, string_list& existing,
                                            string_list& missing);

}  // namespace osb
