// Opening locations and files in the desktop's applications: the default one for a location's
// scheme or a file's type, or a chosen one (a desktop entry's path, or an executable started
// with the targets as its arguments, never through a shell). A file is passed by its absolute
// path, so no file name is ever read as an option; a text holding a NUL refuses the call.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace osb {

// Opens the location (a plain path as the file there) with its default application; true when
// the launch reported no error.
[[nodiscard]] bool open_url(std::string_view url);

// Opens the target (a location, or a plain path) with the application at the given path, or
// with the default application when application is empty.
[[nodiscard]] bool open_with_application(std::string_view application, std::string_view target);

// Opens all the files with the application in one launch (an empty list only starts it). False,
// with nothing launched, when the application or a file does not exist.
[[nodiscard]] bool open_files_with_application(std::string_view application,
                                               std::span<const std::string> paths);

}  // namespace osb
