// The application's settings: a key file $XDG_CONFIG_HOME/kestrelview-server/settings.ini,
// group [settings], with the keys "privatePort", "publicPort" and "serverUserName" (and, from
// older setups, "serverPassword", which is moved to the credential store).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace osb {

inline constexpr int default_public_port = 8080;
inline constexpr int default_private_port = 8000;

struct app_settings {
    int public_port = default_public_port;
    int private_port = default_private_port;
    std::string user_name;
    // "serverPassword" when the file still holds one.
    std::optional<std::string> stray_password;
};

// $XDG_CONFIG_HOME/kestrelview-server/settings.ini (~/.config when the variable is unset);
// "" when no home folder is known.
std::string settings_file_path();

// Reads the settings; a missing or unreadable file gives the defaults. A port that is not a
// whole number reads as 0; a port beyond 16 bits is kept as written.
app_settings read_settings(const std::string& path);

// Removes one key of the [settings] group: the file is read again, the key taken out (other
// keys and comments kept) and the result written to a temporary file renamed over the old one.
// True when the key is gone afterwards (also when it was not there).
bool remove_setting(const std::string& path, std::string_view key);

}  // namespace osb
