// Opening a regular file for reading without blocking.
#include "foundation/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace osb {

unique_fd open_regular_descriptor(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return unique_fd();
    unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    // The path may have changed between the two looks: check the open file too.
    if (fd && (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))) return unique_fd();
    return fd;
}

}  // namespace osb
