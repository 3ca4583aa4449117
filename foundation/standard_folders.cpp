/*
 * Answers the program's standard folder locations on Linux by combining the home folder, the XDG
 * user-dirs entries and the XDG base folders from the platform layer with the executable's own
 * path, read through /proc/self/exe. Each query writes into an out parameter and returns whether
 * the answer is non-empty. The found helper leaves out untouched on failure, while user_folder,
 * applications_folder and caches_folder always assign it. The resources folder can be overridden
 * by a process-wide string under a mutex, which is checked before the lookup beside the
 * executable.
 */
#include "foundation/standard_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/file_queries.h"
#include "foundation/path.h"
#include "foundation/platform/xdg_dirs.h"

namespace osb {
namespace {

// Guards resources_override, which set_resources_folder writes and resources_folder_path reads; an
// empty override means none is set.
std::mutex resources_mutex;
std::string resources_override;

// out := the user-dirs entry for key, or $HOME/<fallback_name> when the file does not name it.
bool user_folder(std::string_view key, std::string_view fallback_name, std::string& out) {
    // Without a home folder neither the user-dirs entry nor the fallback can be formed, so out is
    // cleared and false returned.
    const std::string home = platform::home_folder();
    if (home.empty()) {
        out.clear();
        return false;
    }
    std::optional<std::string> named = platform::user_dir(key, home);
    // Example: with home "/home/u" and no DOCUMENTS entry, out becomes "/home/u/Documents"; a
    // named entry that comes back empty leaves out empty, so the call answers false.
    out = named ? *named : home + "/" + std::string(fallback_name);
    return !out.empty();
}

// Assigns out only when path is not empty.
bool found(std::string path, std::string& out) {
    if (path.empty()) return false;
    out = std::move(path);
    return true;
}

std::string executable_path() {
    // readlink adds no terminator and fills the whole buffer when the path may be cut short, so a
    // full result is retried with twice the room; after 65536 bytes it gives up.
    std::vector<char> buffer(1024);
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        // A failed readlink, for example without /proc, gives "", which the callers treat as an
        // unknown location.
        if (length < 0) return std::string();
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        }
        if (buffer.size() >= (1u << 16)) return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

// The folder that holds an executable; "" for a path without a "/".
std::string folder_of(const std::string& path) {
    // A bare name such as "run" gives "" rather than the current folder, so application_folder
    // answers false for it.
    return path.find('/') == std::string::npos ? std::string() : parent_folder(path);
}

}  // namespace

bool documents_folder(std::string& out) {
    return user_folder("DOCUMENTS", "Documents", out);
}
bool pictures_folder(std::string& out) {
    return user_folder("PICTURES", "Pictures", out);
}
bool movies_folder(std::string& out) {
    return user_folder("VIDEOS", "Videos", out);
}
bool music_folder(std::string& out) {
    return user_folder("MUSIC", "Music", out);
}
bool desktop_folder(std::string& out) {
    return user_folder("DESKTOP", "Desktop", out);
}
bool downloads_folder(std::string& out) {
    return user_folder("DOWNLOAD", "Downloads", out);
}

bool applications_folder(std::string& out) {
    const std::string home = platform::home_folder();
    out = home.empty() ? std::string() : home + "/Applications";
    return !out.empty();
}

bool caches_folder(std::string& out) {
    out = platform::xdg_cache_home(platform::home_folder());
    if (out.empty()) return false;
    struct stat info {};
    // Only ENOENT leads to mkdir; any other lstat failure or an existing entry is left alone, and
    // mkdir's result is ignored, so true only means a path was found.
    if (lstat(out.c_str(), &info) != 0 && errno == ENOENT) mkdir(out.c_str(), 0700);
    return true;
}

bool preferences_folder(std::string& out) {
    return found(platform::xdg_config_home(platform::home_folder()), out);
}

bool application_support_folder(std::string& out) {
    return found(platform::xdg_data_home(platform::home_folder()), out);
}

bool trash_folder(std::string& out) {
    std::string data = platform::xdg_data_home(platform::home_folder());
    return !data.empty() && found(data + "/Trash", out);
}

bool root_folder(std::string& out) {
    return found("/", out);
}

bool temporary_folder(std::string& out) {
    const char* env = std::getenv("TMPDIR");
    // A relative or empty TMPDIR is ignored; trailing slashes are trimmed but a lone "/" is kept,
    // so "/var/tmp//" becomes "/var/tmp".
    std::string path = (env != nullptr && env[0] == '/') ? std::string(env) : std::string("/tmp");
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return found(std::move(path), out);
}

bool picture_documents_folder(std::string& out) {
    std::string path;
    // Going through a local string keeps out untouched when pictures_folder fails, whereas
    // pictures_folder itself clears out.
    return pictures_folder(path) && found(std::move(path), out);
}

bool application_folder(std::string& out) {
    return found(folder_of(executable_path()), out);
}

bool resources_folder_path(std::string& out) {
    {
        // The lock is held only while the override is read; the lookup beside the executable runs
        // without it.
        std::lock_guard lock(resources_mutex);
        if (!resources_override.empty()) {
            out = resources_override;
            return true;
        }
    }
    return resources_folder_beside(executable_path(), out);
}

void set_resources_folder(std::string folder) {
    std::lock_guard lock(resources_mutex);
    resources_override = std::move(folder);
}

bool resources_folder_beside(const std::string& executable_path, std::string& out) {
    std::string folder = folder_of(executable_path);
    if (folder.empty()) return false;
    // A folder of "/" yields "/resources" rather than "//resources".
    std::string resources = (folder == "/" ? std::string() : folder) + "/resources";
    if (!folder_exists(resources)) return false;
    out = std::move(resources);
    return true;
}

}  // namespace osb
