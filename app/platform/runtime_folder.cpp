/*
 * Chooses the per-user runtime folder from $XDG_RUNTIME_DIR, /run/user/<uid> or the cache folder,
 * checking that the first two are directories owned by the user. The single-instance lock is an
 * exclusive, non-blocking flock on a file held open for the lock object's life.
 */
#include "app/platform/runtime_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "foundation/platform/xdg_dirs.h"

namespace osb::platform {

namespace {

// A session runtime folder: a real folder of the user (our own folder in it is made 0700).
// `or_missing`: a folder that is not there yet counts too (it is made).
bool is_users_folder(const std::string& folder, uid_t user, bool or_missing) {
    if (folder.empty() || folder.front() != '/') return false;
    struct stat info;
    // lstat does not follow a symlink, so a symlinked folder fails S_ISDIR. A missing folder
    // passes only with or_missing.
    if (::lstat(folder.c_str(), &info) != 0) return or_missing && errno == ENOENT;
    return S_ISDIR(info.st_mode) && info.st_uid == user;
}

}  // namespace

runtime_places current_runtime_places() {
    runtime_places places;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime) places.xdg_runtime_dir = runtime;
    places.system_runtime = "/run/user";
    places.cache_home = xdg_cache_home(home_folder());
    places.user = ::geteuid();
    return places;
}

std::string runtime_folder_path(const runtime_places& places) {
    // Example: for uid 1000 with XDG_RUNTIME_DIR unset, the empty path fails, /run/user/1000 is
    // checked next, and if 1000 owns it, the program's folder under it is returned.
    if (is_users_folder(places.xdg_runtime_dir, places.user, true))
        return places.xdg_runtime_dir + "/kestrelview-server";
    std::string session = places.system_runtime + "/" + std::to_string(places.user);
    if (!places.system_runtime.empty() && is_users_folder(session, places.user, false))
        return session + "/kestrelview-server";
    // The cache-folder fallback is taken without any ownership check here.
    if (places.cache_home.empty()) return {};
    return places.cache_home + "/kestrelview-server-runtime";
}

std::string runtime_folder_path() {
    return runtime_folder_path(current_runtime_places());
}

instance_lock::instance_lock(const std::string& path) {
    // O_NOFOLLOW makes open fail when the path is a symlink; the lock belongs to this descriptor
    // and is released when it closes.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    // Non-blocking, so a lock held by another copy fails at once and leaves held() false.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

instance_lock::~instance_lock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace osb::platform
