// Modal dialogs that let the user pick a folder, one file, several files, a place to save or
// an application, through the desktop's file-chooser portal; they give back POSIX paths. Each
// waits on the calling thread until the user confirms or cancels. Without a session bus or a
// portal each gives its cancel answer at once, and a log line says why.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace osb {

// The glob patterns of a type list ("jpg;png"): one per type, in any letter case
// ("*.[jJ][pP][gG]"); the entry "*" is left out. No patterns: every type may be chosen.
std::vector<std::string> file_type_globs(std::string_view types);

// The path of a "file://" location on this host, percent escapes decoded; "" for any other.
std::string path_from_file_uri(std::string_view uri);

// One folder. A title that is not empty titles the dialog. With an option label, a check box
// of that label starts as option_checked, and option_checked takes its state on confirmation.
// On confirmation out := the folder's path. False when cancelled (out and option_checked kept)
// or when the chosen location is no local path.
[[nodiscard]] bool choose_folder_with_option(std::string_view title, std::string& out,
                                             std::string_view option_label, bool& option_checked);
[[nodiscard]] bool choose_folder(std::string_view title, std::string& out);
// One file of the types (a type list; empty: any). On confirmation out := its path.
[[nodiscard]] bool choose_file(std::string& out, std::string_view types);
// Clears out, then appends the path of each chosen file (locations that are no local path are
// left out). True when out is not empty.
[[nodiscard]] bool choose_files(std::vector<std::string>& out, std::string_view types);
// A place to save, the name preset to default_name when not empty; "" when cancelled.
std::string choose_save_path(std::string_view default_name);
// Clears out; one application (a desktop entry, "*.desktop"); out := its path. True when out
// is not empty.
[[nodiscard]] bool choose_application(std::string& out);

}  // namespace osb
