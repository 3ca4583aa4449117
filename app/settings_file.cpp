/*
 * Reads and writes the "settings" group of an INI key file through GLib's GKeyFile. read_settings
 * loads the file once and fills app_settings, using a fallback for each key that is missing or
 * holds a bad value. Each store or remove call reloads the file, changes one key in it and writes
 * it back through rewrite, which replaces the file whole with a private 0600 copy. Calls are
 * independent; each one sees what the previous one wrote.
 */
#include "app/settings_file.h"

#include <errno.h>
#include <glib.h>
#include <unistd.h>

#include <charconv>
#include <functional>
#include <memory>

#include "foundation/platform/glib_owners.h"
#include "app/private_files.h"
#include "foundation/file_ops.h"
#include "foundation/log.h"
#include "foundation/platform/xdg_dirs.h"

namespace osb {

namespace {

constexpr const char* group = "settings";

platform::key_file load(const std::string& path, bool* found) {
    platform::key_file file(g_key_file_new());
    GError* raw = nullptr;
    bool ok = g_key_file_load_from_file(
        file.get(), path.c_str(),
        static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS), &raw);
    platform::glib_error error(raw);
    // A missing or unparsable file leaves `found` false and returns an empty key file; the GError
    // is freed by glib_error.
    if (found) *found = ok;
    return file;
}

std::optional<std::string> read_text(GKeyFile* file, const char* key) {
    // A missing group or key yields null and so nullopt.
    platform::glib_string value(g_key_file_get_string(file, group, key, nullptr));
    if (!value) return std::nullopt;
    return std::string(value.get());
}

int read_port(GKeyFile* file, const char* key, int fallback) {
    std::optional<std::string> text = read_text(file, key);
    if (!text) return fallback;
    std::optional<int> port = parse_port(*text);
    // A key that is present but bad is logged; "publicPort=70000" logs a warning and uses the
    // fallback.
    if (!port) {
        osb::log(osb::log_level::warning, "app",
                 std::string("The setting ") + key + "=" + *text +
                     " is not a port from 1 to 65535; " + std::to_string(fallback) + " is used");
    }
    return port.value_or(fallback);
}

bool read_bool(GKeyFile* file, const char* key, bool fallback) {
    // An absent key falls back silently; only a value that is present but unparsable is logged.
    if (!g_key_file_has_key(file, group, key, nullptr)) return fallback;
    GError* raw = nullptr;
    bool value = g_key_file_get_boolean(file, group, key, &raw);
    platform::glib_error error(raw);
    if (error) {
        osb::log(osb::log_level::warning, "app",
                 std::string("The setting ") + key + "=" + read_text(file, key).value_or("") +
                     " is neither true nor false; " + (fallback ? "true" : "false") + " is used");
        return fallback;
    }
    return value;
}

// Reads the file again, lets `edit` change it (false: nothing to write) and puts the result in
// place through a temporary file and one rename. The new file is private (0600): the settings
// may have held a secret.
bool rewrite(const std::string& path, const std::function<bool(GKeyFile*)>& edit) {
    if (path.empty()) return false;
    bool loaded = false;
    platform::key_file file = load(path, &loaded);
    // A file that is there but not a key file is left alone rather than replaced.
    if (!loaded && ::access(path.c_str(), F_OK) == 0) return false;
    // edit returns false when it has nothing to change, and the file is not written.
    if (!edit(file.get())) return true;
    gsize length = 0;
    platform::glib_string text(g_key_file_to_data(file.get(), &length, nullptr));
    if (!text) return false;

    std::string::size_type slash = path.rfind('/');
    // make_folders is always true; the write below tells.
    if (slash != std::string::npos && slash > 0) (void)make_folders(path.substr(0, slash));
    return replace_private_file(path, std::string_view(text.get(), length));
}

}  // namespace

bool valid_port(long long port) {
    return port >= 1 && port <= 65535;
}

std::optional<int> parse_port(std::string_view text) {
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // Seven characters or more are refused before parsing.
    if (text.empty() || text.size() > 6) return std::nullopt;
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "0080" gives 80, "8080x" fails the end check, and "-1" parses but fails valid_port.
    if (error != std::errc() || end != text.data() + text.size() || !valid_port(value))
        return std::nullopt;
    return value;
}

std::string settings_file_path() {
    std::string config = platform::xdg_config_home(platform::home_folder());
    // With no config folder, the path is empty: load finds no file, and rewrite refuses to write.
    if (config.empty()) return {};
    return config + "/kestrelview-server/settings.ini";
}

app_settings read_settings(const std::string& path) {
    app_settings settings;
    bool found = false;
    platform::key_file file = load(path, &found);
    // Without a loadable file, every field keeps its app_settings default.
    if (!found) return settings;
    settings.public_port = read_port(file.get(), "publicPort", default_public_port);
    settings.private_port = read_port(file.get(), "privatePort", default_private_port);
    settings.user_name = read_text(file.get(), "serverUserName").value_or("");
    // Kept optional: even an empty serverPassword counts as present.
    settings.stray_password = read_text(file.get(), "serverPassword");
    settings.address_check_host = read_text(file.get(), "addressCheckHost").value_or("");
    settings.maker_host = read_text(file.get(), "makerHost").value_or("");
    settings.port_mapping = read_bool(file.get(), "portMapping", true);
    settings.nat_gateway = read_text(file.get(), "natGateway").value_or("");
    return settings;
}

bool store_text_setting(const std::string& path, std::string_view key, std::string_view text) {
    // Copied because GKeyFile needs NUL-terminated strings, and the views may not end in one.
    std::string name(key), value(text);
    return rewrite(path, [&](GKeyFile* file) {
        g_key_file_set_string(file, group, name.c_str(), value.c_str());
        return true;
    });
}

bool store_int_setting(const std::string& path, std::string_view key, int value) {
    std::string name(key);
    return rewrite(path, [&](GKeyFile* file) {
        g_key_file_set_integer(file, group, name.c_str(), value);
        return true;
    });
}

bool store_bool_setting(const std::string& path, std::string_view key, bool value) {
    std::string name(key);
    return rewrite(path, [&](GKeyFile* file) {
        g_key_file_set_boolean(file, group, name.c_str(), value);
        return true;
    });
}

bool remove_setting(const std::string& path, std::string_view key) {
    // Only a file that is absent counts as done; any other access failure returns false.
    if (::access(path.c_str(), F_OK) != 0) return errno == ENOENT;  // no file: nothing to remove
    std::string name(key);
    return rewrite(path, [&](GKeyFile* file) {
        // An absent key means nothing to write, and rewrite returns true.
        if (!g_key_file_has_key(file, group, name.c_str(), nullptr)) return false;
        g_key_file_remove_key(file, group, name.c_str(), nullptr);
        return true;
    });
}

}  // namespace osb
