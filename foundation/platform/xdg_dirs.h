// Where the freedesktop.org conventions put a user's folders on Linux: the home folder, the
// XDG base folders (config, cache, data) and the user-dirs.dirs names of Pictures, Videos, ...
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace osb::platform {

// The user's home folder: $HOME when set and not empty, else the password database entry;
// "" when neither gives one. No trailing "/".
std::string home_folder();

// An XDG base folder: the environment variable `variable` when it holds an absolute path, else
// `home` + "/" + `fallback` (".config", ".cache", ".local/share"); "" when home is empty.
std::string xdg_base_folder(const char* variable, std::string_view home, std::string_view fallback);

std::string xdg_config_home(std::string_view home);  // $XDG_CONFIG_HOME or ~/.config
std::string xdg_cache_home(std::string_view home);   // $XDG_CACHE_HOME or ~/.cache
std::string xdg_data_home(std::string_view home);    // $XDG_DATA_HOME or ~/.local/share

// Looks a key ("PICTURES" for XDG_PICTURES_DIR) up in the text of a user-dirs.dirs file.
// Lines are KEY="value" (shell syntax, quotes optional, "\" escapes the next character); a
// value is "$HOME" or "$HOME/..." (relative to `home`) or an absolute path. The last valid line
// for the key wins. Result: nullopt when no valid line names the key; "" when the key names the
// home folder itself (that disables the folder); otherwise the path without a trailing "/".
[[nodiscard]] std::optional<std::string> find_user_dir(std::string_view text, std::string_view key,
                                                       std::string_view home);

// Reads $XDG_CONFIG_HOME/user-dirs.dirs (or ~/.config/user-dirs.dirs) and looks the key up;
// nullopt when the file is missing or unreadable or lacks the key.
[[nodiscard]] std::optional<std::string> user_dir(std::string_view key, std::string_view home);

}  // namespace osb::platform
