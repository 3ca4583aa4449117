// Opening a regular file without blocking on what is not one, and looking at a file.
#include "foundation/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "foundation/path.h"

namespace osb {
namespace {

// statx at `dirfd` and `path` (an empty path with AT_EMPTY_PATH: the descriptor itself); some
// sandboxes refuse statx, and stat (fstat) then gives all but the birth time.
bool look(int dirfd, const char* path, int flags, file_dates& out) {
    struct statx info {};
    if (::statx(dirfd, path, flags | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME,
                &info) != 0) {
        // Only a refused statx falls back; a missing file or denied access fails here.
        if (errno != ENOSYS && errno != EPERM) return false;
        struct stat st {};
        // The descriptor form uses fstat and the path form stat, which, like statx with flags 0,
        // follows a final link.
        if ((flags & AT_EMPTY_PATH) != 0 ? ::fstat(dirfd, &st) != 0 : ::stat(path, &st) != 0)
            return false;
        out.modified = st.st_mtim.tv_sec;
        out.created = out.modified;
        out.attributes_modified = st.st_ctim.tv_sec;
        // Folders report size 0 in both branches.
        out.size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::int64_t>(st.st_size);
        return true;
    }
    const bool has_birth = (info.stx_mask & STATX_BTIME) != 0;
    out.modified = info.stx_mtime.tv_sec;
    out.created = has_birth ? info.stx_btime.tv_sec : out.modified;
    out.attributes_modified = info.stx_ctime.tv_sec;
    // stx_size is unsigned 64-bit; it is capped at INT64_MAX before becoming signed.
    out.size = S_ISDIR(info.stx_mode) ? 0
                                      : static_cast<std::int64_t>(std::min<std::uint64_t>(
                                            info.stx_size, static_cast<std::uint64_t>(INT64_MAX)));
    return true;
}

}  // namespace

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
    // O_NONBLOCK keeps open from hanging should a FIFO or device take the path's place after the
    // check; O_NOCTTY keeps a terminal from becoming the controlling one.
    unique_fd fd(::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, permissions));
    // The path may have changed between the two looks: check the open file too.
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return unique_fd();
    const int status = ::fcntl(fd.get(), F_GETFL);
    // Blocking mode is restored for the caller's reads and writes.
    if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return unique_fd();
    return fd;
}

bool look_at_descriptor(int fd, file_dates& out) {
    return fd >= 0 && look(fd, "", AT_EMPTY_PATH, out);
}

bool look_at_path(const std::string& normalised, file_dates& out) {
    return !normalised.empty() && look(AT_FDCWD, normalised.c_str(), 0, out);
}

bool read_only_path(const std::string& normalised) {
    // AT_EACCESS checks with the effective ids; an empty path counts as read-only.
    return normalised.empty() || ::faccessat(AT_FDCWD, normalised.c_str(), W_OK, AT_EACCESS) != 0;
}

opened_file open_and_look(const std::string& path) {
    opened_file file;
    file.descriptor = open_regular_descriptor(path);
    const std::string normalised = normalize_path(path);
    // When the open failed (a folder, say), the dates come from the path instead.
    file.looked_at = file.descriptor ? look_at_descriptor(file.descriptor.get(), file.dates)
                                     : look_at_path(normalised, file.dates);
    file.read_only = read_only_path(normalised);
    return file;
}

bool lock_whole_file(int fd, short kind) {
    struct flock lock {};
    lock.l_type = kind;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    // An open file description lock over the whole file (l_len 0 also covers later growth);
    // F_OFD_SETLK fails at once instead of waiting when a conflicting lock is held.
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

}  // namespace osb
