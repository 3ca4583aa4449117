// Reading a thread's system call and a descriptor's place from /proc (see raw_thread_reads.h).
#include "imaging/raw/raw_thread_reads.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/posix_file.h"

namespace pix {

namespace {

// The text of a small /proc file; empty when it cannot be read.
std::string small_proc_file(const std::string& path) {
    const osb::unique_fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return {};
    char text[512];
    ssize_t n;
    do {
        n = ::read(file.get(), text, sizeof text);
    } while (n < 0 && errno == EINTR);
    return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
}

// The number after `name` at a line's start ("mnt_id:\t24"); nothing when there is none.
template <typename Number>
std::optional<Number> field(std::string_view text, std::string_view name) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (!line.starts_with(name)) continue;
        line.remove_prefix(name.size());
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        Number value{};
        const auto [next, error] = std::from_chars(line.data(), line.data() + line.size(), value);
        if (error == std::errc() && next != line.data()) return value;
        return std::nullopt;
    }
    return std::nullopt;
}

// The system calls that read a descriptor's file, or look at it by the descriptor (a stat, a
// seek to its end): each may wait on the file's volume. read, readv, pread64, preadv, preadv2;
// fstat, newfstatat, statx, lseek (and their 32-bit forms).
bool waits_on_a_descriptor(long number) {
    switch (number) {
#ifdef SYS_read
        case SYS_read:
#endif
#ifdef SYS_readv
        case SYS_readv:
#endif
#ifdef SYS_pread64
        case SYS_pread64:
#endif
#ifdef SYS_preadv
        case SYS_preadv:
#endif
#ifdef SYS_preadv2
        case SYS_preadv2:
#endif
#ifdef SYS_fstat
        case SYS_fstat:
#endif
#ifdef SYS_fstat64
        case SYS_fstat64:
#endif
#ifdef SYS_newfstatat
        case SYS_newfstatat:
#endif
#ifdef SYS_fstatat64
        case SYS_fstatat64:
#endif
#ifdef SYS_statx
        case SYS_statx:
#endif
#ifdef SYS_lseek
        case SYS_lseek:
#endif
#ifdef SYS__llseek
        case SYS__llseek:
#endif
            return true;
        default:
            return false;
    }
}

}  // namespace

std::optional<open_file_place> open_file_place_of(pid_t pid, int fd) {
    const std::string text =
        small_proc_file("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd));
    const auto mount = field<long long>(text, "mnt_id:");
    const auto inode = field<unsigned long long>(text, "ino:");
    if (!mount || !inode) return std::nullopt;
    return open_file_place{*mount, *inode};
}

thread_wait thread_waits_in(pid_t pid, pid_t tid, const open_file_place& file) {
    // "NUMBER 0xFIRST 0xSECOND ... 0xSTACK 0xPROGRAM" while in a system call; "-1 ..." while
    // blocked outside one (a page fault); "running".
    const std::string text = small_proc_file("/proc/" + std::to_string(pid) + "/task/" +
                                             std::to_string(tid) + "/syscall");
    if (text.empty()) return thread_wait::unknown;
    const std::string_view line(text);
    long number = -1;
    const auto [after_number, error] =
        std::from_chars(line.data(), line.data() + line.size(), number);
    if (error != std::errc() || !waits_on_a_descriptor(number)) return thread_wait::elsewhere;
    const std::string_view rest = line.substr(static_cast<std::size_t>(after_number - line.data()));
    if (!rest.starts_with(" 0x")) return thread_wait::elsewhere;
    unsigned long long fd = 0;
    const auto [after_fd, fd_error] =
        std::from_chars(rest.data() + 3, rest.data() + rest.size(), fd, 16);
    if (fd_error != std::errc() || fd > 0x7fffffffULL) return thread_wait::elsewhere;
    const std::optional<open_file_place> place = open_file_place_of(pid, static_cast<int>(fd));
    return place && *place == file ? thread_wait::reading : thread_wait::elsewhere;
}

}  // namespace pix
