/*
 * Finds a user's folders by the freedesktop.org rules: home_folder from $HOME or the password
 * database, the XDG base folders from their variables or the home folder, and the named user
 * folders from user-dirs.dirs. user_dir reads that file under the config home and hands its text
 * to find_user_dir. find_user_dir splits the text into lines, matches the key and passes the value
 * through read_value (quotes and escapes) and resolve_value ($HOME or absolute). Nothing is
 * cached: each call reads the environment and the file anew.
 */
#include "foundation/platform/xdg_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "foundation/file_stdio.h"

namespace osb::platform {
namespace {

// A lone "/" stays: "/home/u//" becomes "/home/u", and "///" becomes "/".
std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// The value part of one line after "=": quoted or bare, with "\" escapes removed.
// nullopt when a quote is left open.
std::optional<std::string> read_value(std::string_view rest) {
    std::string value;
    bool quoted = false;
    bool closed = false;
    std::size_t i = 0;
    if (i < rest.size() && rest[i] == '"') {
        quoted = true;
        ++i;
    }
    for (; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == '\\' && i + 1 < rest.size()) {
            value += rest[++i];
        } else if (quoted && c == '"') {
            closed = true;
            break;
        } else if (!quoted && (is_space(c) || c == '#')) {
            break;
        } else {
            value += c;
        }
    }
    if (quoted && !closed) return std::nullopt;
    return value;
}

// The folder a value names, "" for the home folder itself, nullopt for a value of another form.
std::optional<std::string> resolve_value(const std::string& value, std::string_view home) {
    constexpr std::string_view kHome = "$HOME";
    std::string path;
    // "$HOME" must end the value or be followed by '/': "$HOMEDIR/x" is neither that nor absolute,
    // so it is refused.
    if (value.compare(0, kHome.size(), kHome) == 0 &&
        (value.size() == kHome.size() || value[kHome.size()] == '/')) {
        if (home.empty()) return std::nullopt;
        path = std::string(home) + value.substr(kHome.size());
    } else if (!value.empty() && value[0] == '/') {
        path = value;
    } else {
        return std::nullopt;
    }
    path = without_trailing_slashes(std::move(path));
    // Both sides are trimmed, so "$HOME/" with home "/home/u" becomes "/home/u" and returns "",
    // the disabled folder.
    if (path == without_trailing_slashes(std::string(home))) return std::string();
    return path;
}

}  // namespace

std::string home_folder() {
    const char* env = std::getenv("HOME");
    if (env != nullptr && env[0] != '\0') return without_trailing_slashes(env);

    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 where there is no fixed limit; 16384 bytes is then the first try.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        // On ERANGE the buffer doubles up to 1 MiB; past that, the ERANGE falls through to the
        // failure below and "" is returned.
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || found == nullptr || found->pw_dir == nullptr) return std::string();
        return without_trailing_slashes(found->pw_dir);
    }
}

std::string xdg_base_folder(const char* variable, std::string_view home,
                            std::string_view fallback) {
    const char* env = std::getenv(variable);
    if (env != nullptr && env[0] == '/') return without_trailing_slashes(env);
    if (home.empty()) return std::string();
    // Expects home without a trailing '/', as home_folder gives it.
    return std::string(home) + "/" + std::string(fallback);
}

std::string xdg_config_home(std::string_view home) {
    return xdg_base_folder("XDG_CONFIG_HOME", home, ".config");
}

std::string xdg_cache_home(std::string_view home) {
    return xdg_base_folder("XDG_CACHE_HOME", home, ".cache");
}

std::string xdg_data_home(std::string_view home) {
    return xdg_base_folder("XDG_DATA_HOME", home, ".local/share");
}

std::optional<std::string> find_user_dir(std::string_view text, std::string_view key,
                                         std::string_view home) {
    const std::string wanted = "XDG_" + std::string(key) + "_DIR";
    std::optional<std::string> result;
    std::size_t start = 0;
    // The <= also reads a last line with no newline; text ending in '\n', or empty text, adds one
    // empty line, which matches nothing.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;

        std::size_t i = 0;
        while (i < line.size() && is_space(line[i])) ++i;
        line.remove_prefix(i);
        if (line.substr(0, wanted.size()) != wanted) continue;
        line.remove_prefix(wanted.size());
        i = 0;
        while (i < line.size() && is_space(line[i])) ++i;
        // A longer key such as "XDG_PICTURES_DIRS=" shares the prefix; it is refused here, since
        // what follows is not '='.
        if (i >= line.size() || line[i] != '=') continue;
        ++i;
        while (i < line.size() && is_space(line[i])) ++i;
        std::optional<std::string> value = read_value(line.substr(i));
        if (!value) continue;
        // A malformed or unresolvable line leaves any earlier result in place.
        if (std::optional<std::string> path = resolve_value(*value, home)) result = std::move(path);
    }
    return result;
}

std::optional<std::string> user_dir(std::string_view key, std::string_view home) {
    std::string config = xdg_config_home(home);
    // Empty when $XDG_CONFIG_HOME is not absolute and no home is given.
    if (config.empty()) return std::nullopt;
    const std::optional<std::string> text = read_whole_file(config + "/user-dirs.dirs");
    if (!text) return std::nullopt;
    return find_user_dir(*text, key, home);
}

}  // namespace osb::platform
