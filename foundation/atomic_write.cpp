// The temporary file is made with O_TMPFILE where the file system offers it, so that it has
// no name until it is complete: a process that dies before the commit leaves nothing behind.
// It is then linked under a unique hidden name and renamed over the target at once.
#include "foundation/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/extended_attributes.h"
#include "foundation/file_stdio.h"
#include "foundation/path.h"
#include "foundation/posix_file.h"

namespace osb {
namespace {

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

file_identity identity_of(const struct stat& info) {
    file_identity id;
    id.exists = true;
    id.device = info.st_dev;
    id.inode = info.st_ino;
    id.size = static_cast<std::uint64_t>(info.st_size);
    id.modified = info.st_mtim;
    id.changed = info.st_ctim;
    id.mode = info.st_mode;
    id.owner = info.st_uid;
    id.group = info.st_gid;
    return id;
}

// The process's file-creation mask, read without changing it (umask(2) would).
mode_t current_umask() {
    constexpr mode_t fallback = 022;
    const std::optional<std::string> status = read_whole_file("/proc/self/status");
    if (!status) return fallback;
    constexpr std::string_view key = "\nUmask:";
    const std::size_t at = status->find(key);
    if (at == std::string::npos) return fallback;
    const char* digits = status->c_str() + at + key.size();
    char* end = nullptr;
    const unsigned long value = std::strtoul(digits, &end, 8);
    return end == digits ? fallback : static_cast<mode_t>(value & 0777);
}

// The stretch after which the written bytes are handed to the disk while the rest are still
// being written, so that the flush at the end waits for little more than the last stretch.
// A quarter of a megabyte keeps the disk busy from early on without many more calls.
constexpr std::size_t write_back_stretch = std::size_t{256} << 10;

// Writes every piece, in calls of at most one stretch.
bool write_pieces(int fd, std::span<const std::span<const std::uint8_t>> pieces) {
    std::vector<iovec> left;
    left.reserve(pieces.size());
    for (const auto& piece : pieces)
        if (!piece.empty()) left.push_back({const_cast<std::uint8_t*>(piece.data()), piece.size()});
    std::size_t first = 0;
    off_t written_total = 0, handed_over = 0;
    std::vector<iovec> call;
    while (first < left.size()) {
        // The next call's pieces, the last cut to end the stretch.
        call.clear();
        std::size_t room = write_back_stretch;
        for (std::size_t i = first; i < left.size() && room > 0 && call.size() < IOV_MAX; ++i) {
            const std::size_t take = std::min(room, left[i].iov_len);
            call.push_back({left[i].iov_base, take});
            room -= take;
        }
        const ssize_t n = ::writev(fd, call.data(), static_cast<int>(call.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        auto written = static_cast<std::size_t>(n);
        written_total += n;
        while (first < left.size() && written >= left[first].iov_len)
            written -= left[first++].iov_len;
        if (written > 0) {
            left[first].iov_base = static_cast<std::uint8_t*>(left[first].iov_base) + written;
            left[first].iov_len -= written;
        }
        if (written_total - handed_over >= static_cast<off_t>(write_back_stretch)) {
            // Only a hint: the flush before the commit is what makes the data safe.
            (void)::sync_file_range(fd, handed_over, written_total - handed_over,
                                    SYNC_FILE_RANGE_WRITE);
            handed_over = written_total;
        }
    }
    return true;
}

std::string unique_suffix() {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::mt19937 random(device());
    std::uniform_int_distribution<int> pick(0, 35);
    std::string out;
    for (int i = 0; i < 8; ++i) out += letters[pick(random)];
    return out;
}

}  // namespace

bool file_identity::same_as(const file_identity& other) const {
    if (exists != other.exists) return false;
    if (!exists) return true;
    return device == other.device && inode == other.inode && size == other.size &&
           same_time(modified, other.modified) && same_time(changed, other.changed);
}

file_identity identify_descriptor(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return {};
    return identity_of(info);
}

bool identify_path(const std::string& path, file_identity& out) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) return false;
        out = {};
        return true;
    }
    if (!S_ISREG(info.st_mode)) return false;
    out = identity_of(info);
    return true;
}

bool replace_file(const std::string& path, std::span<const std::span<const std::uint8_t>> pieces,
                  const file_identity& expected, const replace_options& options) {
    if (path.empty() || path.back() == '/') return false;
    file_identity now;
    if (!identify_path(path, now) || !now.same_as(expected)) return false;
    if (now.exists && options.require_writable &&
        ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        return false;

    const std::string folder = parent_folder(path);
    // The temporary name: hidden, after the file's own name, cut so that with its suffix it
    // stays within the longest name a folder takes (255 bytes).
    const std::string hidden =
        folder + "/." + std::string(last_component(path).substr(0, 200)) + ".";
    temporary_name temp;

    // The new file: nameless where possible, else under a unique hidden name at once.
    unique_fd out(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    const bool nameless = static_cast<bool>(out);
    if (!nameless) {
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
            return false;
        for (int attempt = 0; attempt < 16 && !out; ++attempt) {
            std::string name = hidden + unique_suffix() + ".tmp";
            out = unique_fd(::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
            if (out)
                temp.take(std::move(name));
            else if (errno != EEXIST)
                return false;
        }
        if (!out) return false;
    }

    mode_t mode = now.exists ? (now.mode & 07777) : (0666 & ~current_umask());
    // The old file's owner and group: root may give both; any other user may give a group it
    // belongs to, so that the owner keeps the access the group gave them.
    if (now.exists && (now.owner != ::geteuid() || now.group != ::getegid()) &&
        ::fchown(out.get(), now.owner, now.group) != 0)
        (void)::fchown(out.get(), static_cast<uid_t>(-1), now.group);
    // The attributes before the mode, while the new file is still the process's to write. The
    // mode then agrees with a carried access control list, whose mask it holds.
    if (!write_pieces(out.get(), pieces) ||
        (now.exists && !copy_extended_attributes(path, out.get(), mode)) ||
        ::fchmod(out.get(), mode) != 0 || ::fsync(out.get()) != 0)
        return false;

    if (options.before_commit) options.before_commit();

    if (nameless) {
        const std::string self = "/proc/self/fd/" + std::to_string(out.get());
        for (int attempt = 0; attempt < 16 && temp.path().empty(); ++attempt) {
            std::string name = hidden + unique_suffix() + ".tmp";
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                temp.take(std::move(name));
            else if (errno != EEXIST)
                return false;
        }
        if (temp.path().empty()) return false;
    }
    if (!out.close()) return false;

    // The last look at the target before it is replaced.
    if (!identify_path(path, now) || !now.same_as(expected)) return false;
    if (expected.exists) {
        if (::rename(temp.path().c_str(), path.c_str()) != 0) return false;
        temp.keep();
    } else if (::renameat2(AT_FDCWD, temp.path().c_str(), AT_FDCWD, path.c_str(),
                           RENAME_NOREPLACE) == 0) {
        temp.keep();
    } else {
        // Without the no-replace flag a second hard link does the same: it fails when
        // something has appeared at the path; the temporary name then goes.
        if ((errno != EINVAL && errno != ENOSYS) || ::link(temp.path().c_str(), path.c_str()) != 0)
            return false;
    }

    unique_fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) (void)::fsync(dir.get());  // the new file is in place; this only hastens the rename
    return true;
}

}  // namespace osb
