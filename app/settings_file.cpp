#include "app/settings_file.h"

#include <errno.h>
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <memory>

#include "foundation/platform/xdg_dirs.h"

namespace osb {

namespace {

constexpr const char* group = "settings";

struct key_file_free {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using key_file = std::unique_ptr<GKeyFile, key_file_free>;

struct error_free {
    void operator()(GError* error) const { g_error_free(error); }
};

struct gfree {
    void operator()(void* p) const { g_free(p); }
};
using gstring = std::unique_ptr<gchar, gfree>;

key_file load(const std::string& path, bool* found) {
    key_file file(g_key_file_new());
    GError* raw = nullptr;
    bool ok = g_key_file_load_from_file(
        file.get(), path.c_str(),
        static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS), &raw);
    std::unique_ptr<GError, error_free> error(raw);
    if (found) *found = ok;
    return file;
}

int read_port(GKeyFile* file, const char* key, int fallback) {
    if (!g_key_file_has_key(file, group, key, nullptr)) return fallback;
    GError* raw = nullptr;
    int value = g_key_file_get_integer(file, group, key, &raw);
    std::unique_ptr<GError, error_free> error(raw);
    return error ? 0 : value;
}

std::optional<std::string> read_text(GKeyFile* file, const char* key) {
    gstring value(g_key_file_get_string(file, group, key, nullptr));
    if (!value) return std::nullopt;
    return std::string(value.get());
}

bool write_whole(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string settings_file_path() {
    std::string config = platform::xdg_config_home(platform::home_folder());
    if (config.empty()) return {};
    return config + "/kestrelview-server/settings.ini";
}

app_settings read_settings(const std::string& path) {
    app_settings settings;
    bool found = false;
    key_file file = load(path, &found);
    if (!found) return settings;
    settings.public_port = read_port(file.get(), "publicPort", default_public_port);
    settings.private_port = read_port(file.get(), "privatePort", default_private_port);
    settings.user_name = read_text(file.get(), "serverUserName").value_or("");
    settings.stray_password = read_text(file.get(), "serverPassword");
    return settings;
}

bool remove_setting(const std::string& path, std::string_view key) {
    bool found = false;
    key_file file = load(path, &found);
    if (!found) return ::access(path.c_str(), F_OK) != 0;  // no file: nothing to remove
    std::string name(key);
    if (!g_key_file_has_key(file.get(), group, name.c_str(), nullptr)) return true;
    g_key_file_remove_key(file.get(), group, name.c_str(), nullptr);
    gsize length = 0;
    gstring text(g_key_file_to_data(file.get(), &length, nullptr));
    if (!text) return false;

    // mkstemp makes the new file private (0600): the settings held a secret until now.
    std::string temporary = path + ".XXXXXX";
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;
    bool ok = write_whole(fd, text.get(), length) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

}  // namespace osb
