// Lengths of open files for the size plausibility checks.
#include "imaging/file_bounds.h"

#include <sys/stat.h>

namespace pix {

std::uint64_t file_length(int fd) {
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || info.st_size < 0) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

std::uint64_t file_length(std::FILE* file) { return file == nullptr ? 0 : file_length(::fileno(file)); }

}  // namespace pix
