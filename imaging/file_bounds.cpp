// Lengths of open files and streams for the size plausibility checks.
#include "imaging/file_bounds.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace pix {

std::optional<std::uint64_t> file_length(int fd) {
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) == 0) {
        if (!S_ISREG(info.st_mode) || info.st_size < 0) return std::nullopt;
        return static_cast<std::uint64_t>(info.st_size);
    }
    // A process refused a look at its descriptors (a raw worker confined where the system has
    // no trap for it) learns the length from a seek to the end, its place kept; a descriptor
    // that cannot seek (a pipe) has none.
    if (errno != EPERM && errno != ENOSYS) return std::nullopt;
    const off_t position = ::lseek(fd, 0, SEEK_CUR);
    if (position < 0) return std::nullopt;
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (::lseek(fd, position, SEEK_SET) != position || end < 0) return std::nullopt;
    return static_cast<std::uint64_t>(end);
}

std::optional<std::uint64_t> file_length(std::FILE* file) {
    if (file == nullptr) return std::nullopt;
    const int fd = ::fileno(file);
    if (fd >= 0) return file_length(fd);
    // No descriptor (a memory stream): its end is where a seek to the end lands.
    const off_t position = ::ftello(file);
    if (position < 0 || ::fseeko(file, 0, SEEK_END) != 0) return std::nullopt;
    const off_t end = ::ftello(file);
    if (::fseeko(file, position, SEEK_SET) != 0 || end < 0) return std::nullopt;
    return static_cast<std::uint64_t>(end);
}

std::optional<std::uint64_t> bytes_left(std::FILE* file) {
    const std::optional<std::uint64_t> length = file_length(file);
    if (!length) return std::nullopt;
    const off_t position = ::ftello(file);
    if (position < 0) return std::nullopt;
    return *length - std::min(*length, static_cast<std::uint64_t>(position));
}

std::optional<std::vector<std::uint8_t>> read_rest(std::FILE* file, std::uint64_t most) {
    constexpr std::size_t block = 64 * 1024;
    std::vector<std::uint8_t> rest;
    for (;;) {
        // One byte past `most` tells a stream that holds more.
        const std::uint64_t room = most - rest.size();
        const std::size_t have = rest.size();
        rest.resize(have + (room < block ? static_cast<std::size_t>(room) + 1 : block));
        const std::size_t n = std::fread(rest.data() + have, 1, rest.size() - have, file);
        rest.resize(have + n);
        if (rest.size() > most) return std::nullopt;
        if (n == 0) break;
    }
    if (std::ferror(file)) return std::nullopt;
    return rest;
}

}  // namespace pix
