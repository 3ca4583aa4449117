#include "foundation/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace osb {

file_handle open_regular_file(const std::string& path, open_mode mode) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) return nullptr;
    } else if (mode != open_mode::write || errno != ENOENT) {
        return nullptr;
    }

    int flags = O_CLOEXEC | O_NONBLOCK;
    const char* stdio_mode = "rb";
    switch (mode) {
        case open_mode::read:
            flags |= O_RDONLY;
            break;
        case open_mode::update:
            flags |= O_RDWR;
            stdio_mode = "rb+";
            break;
        case open_mode::write:
            flags |= O_WRONLY | O_CREAT;
            stdio_mode = "wb";
            break;
    }
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return nullptr;
    // The path may have changed between the two looks: check the open file too. Being a
    // regular file, it may keep O_NONBLOCK, which means nothing for regular files.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        (mode == open_mode::write && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, stdio_mode);
    if (file == nullptr) {
        ::close(fd);
        return nullptr;
    }
    return file_handle(file);
}

}  // namespace osb
