// The temporary file is made with O_TMPFILE where the file system offers it, so that it has
// no name until it is complete: a process that dies before the commit leaves nothing behind.
// It is then linked under a unique hidden name and put in place at once (file_place.h: also
// where the volume has neither the no-replace rename nor links). When files are replaced
// together, each but the last is put in place keeping its old version aside (place_keeping_old)
// until the last file is in place, so that a failure of a later commit can put it back. Every
// hidden name is noted in the process's record of unfinished placements while it stands, so
// that a run that ends in between leaves nothing for good.
#include "foundation/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/extended_attributes.h"
#include "foundation/file_place.h"
#include "foundation/file_stdio.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/posix_file.h"
#include "foundation/temporary_names.h"
#include "foundation/volume_calls.h"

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

struct pending_replacement::state {
    std::string path;
    std::string folder;
    file_identity expected;
    replace_options options;
    unique_fd out;  // the new file, open until the commit
    bool nameless = false;
    // Each name's note goes after the name (members go in reverse order), so that a run that
    // ends in between finds the note and removes what the name held.
    unfinished_note temp_note;
    temporary_name temp;  // the new file's name until it takes the path's place
    unfinished_note kept_note;
    temporary_name kept;  // the old version, kept for an undo
    dev_t device = 0;     // the new file
    ino_t inode = 0;
    file_identity placed_as;  // the new file as it was put in place
    bool placed = false;
    bool undoable = false;

    // A new unique hidden name beside the path (not yet taken).
    std::string fresh_name() const { return temporary_path_beside(path, "tmp-", 8); }
    // Links the new file, open without a name, under a new unique hidden name.
    bool name_unnamed();
};

bool pending_replacement::state::name_unnamed() {
    const std::string from = "/proc/self/fd/" + std::to_string(out.get());
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string candidate = fresh_name();
        temp_note.temporary(candidate);
        if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) ==
            0) {
            temp.take(std::move(candidate));
            return true;
        }
        if (errno != EEXIST) break;
    }
    temp_note.clear();
    return false;
}

namespace {

// Says once per volume that it does not keep the permission bits of written files.
void report_mode_refusal(const std::string& folder, dev_t volume, int error) {
    if (!first_refusal(volume, "permission bits of written files")) return;
    logf(log_level::warning, "foundation",
         "the volume of %s does not keep the permission bits of written files (%s); they keep "
         "what it gives them",
         folder.c_str(), std::strerror(error));
}

}  // namespace

pending_replacement::pending_replacement() = default;
pending_replacement::~pending_replacement() = default;
pending_replacement::pending_replacement(pending_replacement&&) noexcept = default;
pending_replacement& pending_replacement::operator=(pending_replacement&&) noexcept = default;

bool prepare_replacement_with(const std::string& path, const new_contents_writer& fill,
                              const file_identity& expected, const replace_options& options,
                              pending_replacement& result) {
    result.s_.reset();
    if (path.empty() || path.back() == '/') return false;
    file_identity now;
    if (!identify_path(path, now) || !now.same_as(expected)) return false;
    if (now.exists && options.require_writable &&
        ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        return false;

    auto s = std::make_unique<pending_replacement::state>();
    s->path = path;
    s->expected = expected;
    s->options = options;
    s->folder = parent_folder(path);

    // The new file: nameless where possible, else under a unique hidden name at once.
    const volume_calls& calls = current_volume_calls();
    unique_fd& out = s->out;
    out = unique_fd(calls.open_unnamed(s->folder.c_str(), O_WRONLY | O_CLOEXEC, 0600));
    s->nameless = static_cast<bool>(out);
    if (!s->nameless) {
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
            return false;
        for (int attempt = 0; attempt < 16 && !out; ++attempt) {
            std::string name = s->fresh_name();
            s->temp_note.temporary(name);
            out = unique_fd(
                calls.create(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
            if (out)
                s->temp.take(std::move(name));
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
    if (!fill(out.get(),
              s->nameless ? "/proc/self/fd/" + std::to_string(out.get()) : s->temp.path()))
        return false;
    // The writer may have opened the file by its name: it must still be the one made here.
    const file_identity filled = identify_descriptor(out.get());
    file_identity named;
    if (!filled.exists ||
        (!s->nameless && (!identify_path(s->temp.path(), named) || named.device != filled.device ||
                          named.inode != filled.inode)))
        return false;
    if (now.exists && !copy_extended_attributes(path, out.get(), mode)) return false;
    if (calls.fchmod(out.get(), mode) != 0) {
        // FAT and exFAT keep no permission bits (FAT through FUSE answers ENOSYS, the kernel's
        // drivers EPERM for a mode they cannot hold): the file keeps what the volume gives it.
        const int error = errno;
        if (error != ENOSYS && error != EPERM && error != EOPNOTSUPP) return false;
        report_mode_refusal(s->folder, identify_descriptor(out.get()).device, error);
    }
    if (::fsync(out.get()) != 0) return false;
    const file_identity written = identify_descriptor(out.get());
    if (!written.exists) return false;
    s->device = written.device;
    s->inode = written.inode;

    if (options.before_commit) options.before_commit();
    result.s_ = std::move(s);
    return true;
}

bool prepare_replacement(const std::string& path,
                         std::span<const std::span<const std::uint8_t>> pieces,
                         const file_identity& expected, const replace_options& options,
                         pending_replacement& result) {
    return prepare_replacement_with(
        path, [&](int fd, const std::string&) { return write_pieces(fd, pieces); }, expected,
        options, result);
}

bool pending_replacement::commit() {
    const bool placed = place(false);
    s_.reset();  // the temporary name goes at once
    return placed;
}

bool pending_replacement::commit_undoably() {
    const bool placed = place(true);
    if (!placed) s_.reset();
    return placed;
}

void pending_replacement::settle() {
    s_.reset();
}

bool pending_replacement::place(bool undoably) {
    if (!s_ || s_->placed) return false;
    state& s = *s_;
    if (s.nameless && !s.name_unnamed()) return false;
    if (!s.out.close()) return false;
    if (s.options.before_rename) s.options.before_rename(s.path);

    // The last look at the target before it is replaced.
    file_identity now;
    if (!identify_path(s.path, now) || !now.same_as(s.expected)) return false;
    if (s.expected.exists) {
        if (!undoably) {
            if (!place_over(s.temp.path(), s.path)) return false;
        } else {
            // The old file stays aside, under a hidden name, until this goes.
            std::string aside = s.fresh_name();
            if (!place_keeping_old(s.temp.path(), s.path, aside, s.kept_note)) return false;
            s.kept.take(std::move(aside));
        }
    } else if (!place_new(s.temp.path(), s.path)) {
        return false;
    }
    s.temp.keep();
    s.temp_note.clear();
    s.placed = true;
    s.undoable = undoably;
    if (undoably && !identify_path(s.path, s.placed_as)) s.placed_as = {};

    unique_fd dir(::open(s.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) (void)::fsync(dir.get());  // the new file is in place; this only hastens the rename
    return true;
}

bool pending_replacement::undo() {
    if (!s_ || !s_->placed || !s_->undoable) return false;
    state& s = *s_;
    // Only the new contents are taken back, not what another program put there since, nor
    // what it wrote into the new file itself.
    file_identity now;
    if (!identify_path(s.path, now) || !now.exists || now.device != s.device ||
        now.inode != s.inode || !now.same_as(s.placed_as)) {
        s_.reset();
        return false;
    }
    if (s.expected.exists) {
        if (!place_over(s.kept.path(), s.path)) {
            s_.reset();
            return false;
        }
        s.kept.keep();
        s.kept_note.clear();
    } else if (::unlink(s.path.c_str()) != 0) {
        s_.reset();
        return false;
    }
    unique_fd dir(::open(s.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) (void)::fsync(dir.get());
    s_.reset();
    return true;
}

std::size_t commit_together(std::span<pending_replacement* const> files) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        const bool last = i + 1 == files.size();
        if (last ? files[i]->commit() : files[i]->commit_undoably()) continue;
        for (std::size_t j = i; j-- > 0;) (void)files[j]->undo();
        return i;
    }
    for (pending_replacement* file : files) file->settle();
    return files.size();
}

bool replace_file(const std::string& path, std::span<const std::span<const std::uint8_t>> pieces,
                  const file_identity& expected, const replace_options& options) {
    pending_replacement pending;
    return prepare_replacement(path, pieces, expected, options, pending) && pending.commit();
}

bool replace_file_by(const std::string& path,
                     const std::function<bool(const std::string& new_file)>& write,
                     const file_identity& expected, const replace_options& options) {
    pending_replacement pending;
    return prepare_replacement_with(
               path, [&](int, const std::string& name) { return write(name); }, expected, options,
               pending) &&
           pending.commit();
}

}  // namespace osb
