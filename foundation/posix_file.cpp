// Opening a regular file without blocking on what is not one.
#include "foundation/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace osb {

unique_fd open_regular_descriptor(const std::string& path) {
    return open_regular_descriptor(path, O_RDONLY, 0);
}

unique_fd open_regular_descriptor(const std::string& path, int flags, mode_t permissions) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) return unique_fd();
    } else if (errno != ENOENT || (flags & O_CREAT) == 0) {
        return unique_fd();
    }
    unique_fd fd(::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, permissions));
    // The path may have changed between the two looks: check the open file too.
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return unique_fd();
    const int status = ::fcntl(fd.get(), F_GETFL);
    if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return unique_fd();
    return fd;
}

}  // namespace osb
