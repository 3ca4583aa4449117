// Path helpers: take POSIX paths (UTF-8, "/" separators) apart and put them together as text,
// without touching the file system. A "\" is a name character like any other: a file named
// "back\slash.jpg" is that file, never "back/slash.jpg".
#pragma once

#include <string>
#include <string_view>

#include "foundation/text.h"

namespace osb {

// Doubled "/" are collapsed as replace_all collapses them ("a//b//c" -> "a/b/c",
// "a///b" -> "a//b"), then one trailing "/" is removed. A "\" stays as it is.
std::string normalize_path(std::string_view path);

// On the normalised path: folder := the text before the last "/", name := the text
// after it. Without a "/" both keep their values.
void split_path(std::string_view path, std::string& folder, std::string& name);

// On the normalised path with a "/": the last component without its extension. Without
// a "/" out keeps its value.
void base_name(std::string_view path, std::string& out);

// On the normalised path: the text after the last "/"; without a "/" out keeps its value.
void file_name(std::string_view path, std::string& out);

// On the normalised path: the last component's text from its last "." on, dot included
// ("/p/IMG.JPG" -> ".JPG"). Without a "." in the last component out keeps its value.
void file_extension(std::string_view path, std::string& out);

// The normalised path with its extension replaced, or extension appended when it has
// none. ".xmp" and "xmp" both turn "/p/IMG_1.CR2" into "/p/IMG_1.xmp".
std::string replace_extension(std::string_view path, std::string_view extension);

// folder + "/" + name; no "/" is added when folder ends with "/".
std::string join_path(std::string_view folder, std::string_view name);
std::string join_path_with_extension(std::string_view folder, std::string_view name,
                                     std::string_view extension);

// The file name of path in folder, with its extension replaced when extension is not empty.
std::string path_in_folder(std::string_view path, std::string_view folder,
                           std::string_view extension);

// The text after the path's last "/", taken as it stands (the whole path without a "/").
std::string_view last_component(std::string_view path);

// The folder part of the path as the kernel looks it up, taken as it stands: the text before
// the last "/", "/" when that is the first character, "." when the path has no "/".
std::string parent_folder(std::string_view path);

// Whether the path's extension is one of the entries of a ";"-separated list
// (".CRW;.CR2;.NEF"), compared whole and without regard to ASCII case.
[[nodiscard]] bool has_extension(std::string_view path, std::string_view list);
[[nodiscard]] bool has_extension_in_list(std::string_view path, const string_list& extensions);

// Appends the text before every "/" after the first character, then the whole path:
// "/a/b/c" -> "/a", "/a/b", "/a/b/c".
void path_prefixes(std::string_view path, string_list& out);

// The current local date and time as "day-month-year_hour-minute-second", unpadded.
std::string time_stamp_name();

}  // namespace osb
