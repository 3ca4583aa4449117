#include "app/platform/runtime_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "foundation/file_ops.h"
#include "foundation/platform/xdg_dirs.h"

namespace osb::platform {

std::string runtime_folder_path() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/') return std::string(runtime) + "/kestrelview-server";
    std::string cache = xdg_cache_home(home_folder());
    if (cache.empty()) return {};
    return cache + "/kestrelview-server-runtime";
}

bool make_private_folder(const std::string& folder) {
    if (folder.empty()) return false;
    std::string::size_type slash = folder.rfind('/');
    if (slash != std::string::npos && slash > 0) make_folders(folder.substr(0, slash));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info;
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid()) {
        return false;
    }
    return (info.st_mode & 07777) == 0700 || ::chmod(folder.c_str(), 0700) == 0;
}

instance_lock::instance_lock(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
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
