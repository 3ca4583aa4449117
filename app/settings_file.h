// The application's settings: a key file $XDG_CONFIG_HOME/kestrelview-server/settings.ini,
// group [settings]. Keys: "privatePort", "publicPort", "serverUserName", "firstLaunch" (written
// false at quit), from older setups "serverPassword" (moved to the credential store), and the
// locations and switches of this build: "addressCheckHost" (the address-check service),
// "makerHost" (the web server of the update feed, help and product pages), "portMapping"
// (false turns NAT port mapping off) and "natGateway" (the router to ask instead of the
// default route's). Writes re-read the file and keep every key they do not change.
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
    std::string address_check_host;  // host[:port]; "" when none is set
    std::string maker_host;          // host[:port]; "" when none is set
    bool port_mapping = true;
    std::string nat_gateway;  // an IPv4 address; "" for the default route's gateway
};

// Whether a port is one a TCP server can be given: 1 to 65535.
[[nodiscard]] bool valid_port(long long port);

// A port typed by the user: a whole decimal number from 1 to 65535, white space around it
// allowed; none otherwise.
[[nodiscard]] std::optional<int> parse_port(std::string_view text);

// $XDG_CONFIG_HOME/kestrelview-server/settings.ini (~/.config when the variable is unset);
// "" when no home folder is known.
std::string settings_file_path();

// Reads the settings; a missing or unreadable file gives the defaults. A port that is not a
// whole number from 1 to 65535 reads as its default.
app_settings read_settings(const std::string& path);

// Writes one key of the [settings] group: the file is read again, the key set (other keys and
// comments kept) and the result written to a private temporary file renamed over the old one.
// The folder is made when missing. True when the new file is in place.
[[nodiscard]] bool store_text_setting(const std::string& path, std::string_view key,
                                      std::string_view text);
[[nodiscard]] bool store_int_setting(const std::string& path, std::string_view key, int value);
[[nodiscard]] bool store_bool_setting(const std::string& path, std::string_view key, bool value);

// Removes one key of the [settings] group the same way. True when the key is gone afterwards
// (also when it was not there).
[[nodiscard]] bool remove_setting(const std::string& path, std::string_view key);

}  // namespace osb
