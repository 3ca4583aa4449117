// File operations over the POSIX calls; the Trash goes through platform/trash.h and the file
// manager through platform/file_manager.h.
#include "foundation/file_ops.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/file_place.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/platform/file_manager.h"
#include "foundation/platform/trash.h"
#include "foundation/posix_file.h"
#include "foundation/volume_calls.h"

namespace osb {
namespace {

// Copies what remains of in to out: in the kernel where it can, else through a buffer.
bool copy_contents(int in, int out) {
    constexpr std::size_t chunk = 1 << 30;
    for (;;) {
        const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, chunk, 0);
        if (copied > 0) continue;
        if (copied == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
            errno != EPERM)
            return false;
        break;
    }
    std::vector<char> buffer(1 << 18);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (!write_all(out, buffer.data(), static_cast<std::size_t>(got))) return false;
    }
}

// The nanoseconds since 1970 of a file time.
std::int64_t nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Copies what remains of in to out through a buffer, hashing what it reads and counting it.
bool copy_hashing(int in, int out, std::vector<char>& buffer, sha256_hasher& hasher,
                  std::int64_t& copied) {
    copied = 0;
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        hasher.update(std::span<const char>(buffer.data(), static_cast<std::size_t>(got)));
        if (!write_all(out, buffer.data(), static_cast<std::size_t>(got))) return false;
        copied += got;
    }
}

// Reads the whole file behind fd from its start and hashes it; false on a read error or a
// length other than size.
bool hash_back(int fd, std::int64_t size, std::vector<char>& buffer, sha256_digest& digest) {
    sha256_hasher hasher;
    std::int64_t offset = 0;
    for (;;) {
        const ssize_t got = current_volume_calls().pread(fd, buffer.data(), buffer.size(), offset);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        hasher.update(std::span<const char>(buffer.data(), static_cast<std::size_t>(got)));
        offset += got;
        if (offset > size) return false;
    }
    return offset == size && hasher.finish(digest);
}

// Renames, failing (errno EEXIST) when an item exists at the target unless replace is set.
bool rename_item(const std::string& from, const std::string& to, bool replace) {
    return replace ? place_over(from, to) : place_new(from, to);
}

// Says once per volume that it does not keep what a copy asked of it.
void report_refusal(const std::string& target, dev_t volume, const char* what, int error) {
    if (!first_refusal(volume, what)) return;
    logf(log_level::warning, "foundation",
         "the volume of %s does not keep the %s of copied files (%s); copies there keep what it "
         "can hold",
         parent_folder(target).c_str(), what, std::strerror(error));
}

// Gives the new file open as out the permission bits and times of the source as far as its
// volume holds them, as cp -p does; what the volume refuses never fails the copy. The file stays
// the copying user's own (so that a sweep of a killed copy's temporaries, which takes only the
// user's own files, finds it). Answers whether the modification time was kept.
bool keep_attributes(int out, const struct stat& source, const std::string& target) {
    const volume_calls& calls = current_volume_calls();
    struct stat made;
    if (::fstat(out, &made) != 0) return false;
    const mode_t wanted = source.st_mode & 07777;
    if (calls.fchmod(out, wanted) != 0) {
        const int error = errno;
        // exFAT and FAT hold a read-only flag and nothing else: the file keeps the mode the
        // volume gave it, without write bits when the source has none.
        struct stat now;
        if ((wanted & 0222) == 0 && ::fstat(out, &now) == 0 && (now.st_mode & 0222) != 0)
            (void)calls.fchmod(out, now.st_mode & 07777 & ~0222);
        report_refusal(target, made.st_dev, "permission bits", error);
    }
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    if (calls.futimens(out, times) == 0) return true;
    const int error = errno;
    // Some volumes keep no access time: the modification time alone.
    const struct timespec modified_only[2] = {{0, UTIME_OMIT}, source.st_mtim};
    if (calls.futimens(out, modified_only) == 0) return true;
    report_refusal(target, made.st_dev, "times", error);
    return false;
}

// Writes a copy of the regular file at source into a new hidden temporary file in the folder
// of target, with the source's permission bits and times as far as the volume holds them,
// flushed to the disk; temp holds it afterwards (also on failure, so that the partial file goes
// with it), live until it is kept or discarded. With check, the bytes are hashed as they are
// read, the source must keep its size and modification time while it is read, and the copy
// must read back to the same digest.
bool write_temporary(const std::string& source, const std::string& target, live_temporary& temp,
                     copy_check* check) {
    unique_fd in = open_regular_descriptor(source);
    if (!in) return false;
    struct stat info;
    if (::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;

    if (!temp.make_beside(target)) return false;
    // Written through the descriptor that holds it live; closed when temp lets go of it.
    const int out = temp.fd();

    if (check == nullptr) {
        if (!copy_contents(in.get(), out)) return false;
    } else {
        ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        std::vector<char> buffer(std::size_t{1} << 20);
        sha256_hasher hasher;
        std::int64_t copied = 0;
        struct stat after;
        if (!copy_hashing(in.get(), out, buffer, hasher, copied) || !hasher.finish(check->digest) ||
            ::fstat(in.get(), &after) != 0 || after.st_size != info.st_size ||
            copied != info.st_size || nanoseconds(after.st_mtim) != nanoseconds(info.st_mtim))
            return false;
        check->size = copied;
        check->source_modified_ns = nanoseconds(info.st_mtim);
        check->copy_has_source_time = keep_attributes(out, info, target);
        if (::fsync(out) != 0) return false;
        // Read back as a new reader of the volume gets it, by its name: FAT through FUSE gives
        // zeros back through the descriptor that wrote.
        const unique_fd reader(::open(temp.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        sha256_digest back{};
        return hash_back(reader ? reader.get() : out, copied, buffer, back) &&
               back == check->digest;
    }
    (void)keep_attributes(out, info, target);
    return ::fsync(out) == 0;
}

// Copies the regular file at source to target through a temporary name in the target's
// folder, keeping the source's permission bits and times as far as the volume holds them; the
// target appears whole or not at all. An existing item at target is replaced only when replace
// is set.
bool copy_into_place(const std::string& source, const std::string& target, bool replace,
                     copy_check* check = nullptr) {
    struct stat existing;
    if (!replace && ::lstat(target.c_str(), &existing) == 0) return false;
    live_temporary temp;
    if (!write_temporary(source, target, temp, check)) return false;
    if (!rename_item(temp.path(), target, replace)) return false;
    temp.keep();
    if (check != nullptr) note_placed_copy(target, *check);
    return true;
}

// Moves by rename; a regular file on another volume is copied into place, then removed.
bool move_item(const std::string& from, const std::string& to, bool replace) {
    if (from.empty() || to.empty()) return false;
    if (rename_item(from, to, replace)) return true;
    if (errno != EXDEV) return false;
    struct stat info;
    if (::lstat(from.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    return copy_into_place(from, to, replace) && ::unlink(from.c_str()) == 0;
}

}  // namespace

bool copy_file(std::string_view from, std::string_view to, bool overwrite) {
    const std::string source = normalize_path(from);
    const std::string target = normalize_path(to);
    if (source.empty() || target.empty()) return false;
    return copy_into_place(source, target, overwrite);
}

bool copy_file(std::string_view from, std::string_view to, bool overwrite, copy_check& check) {
    const std::string source = normalize_path(from);
    const std::string target = normalize_path(to);
    if (source.empty() || target.empty()) return false;
    return copy_into_place(source, target, overwrite, &check);
}

bool staged_copy::place(std::string_view target, bool* taken) {
    if (taken != nullptr) *taken = false;
    const std::string path = normalize_path(target);
    if (!staged() || path.empty() || parent_folder(path) != parent_folder(temp_.path()))
        return false;
    if (!rename_item(temp_.path(), path, false)) {
        if (taken != nullptr) *taken = errno == EEXIST;
        return false;
    }
    temp_.keep();
    return true;
}

void staged_copy::discard() {
    temp_.discard();
}

bool stage_copy(std::string_view from, std::string_view to, staged_copy& out, copy_check& check) {
    out.discard();
    const std::string source = normalize_path(from);
    const std::string target = normalize_path(to);
    if (source.empty() || target.empty()) return false;
    if (write_temporary(source, target, out.temp_, &check)) return true;
    out.discard();
    return false;
}

bool stage_empty(std::string_view to, staged_copy& out) {
    out.discard();
    const std::string target = normalize_path(to);
    if (target.empty()) return false;
    return out.temp_.make_beside(target);
}

bool staged_copy::seal(copy_check& check) {
    if (!staged()) return false;
    unique_fd fd(::open(temp_.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat info;
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || ::fsync(fd.get()) != 0)
        return false;
    std::vector<char> buffer(std::size_t{1} << 20);
    if (!hash_back(fd.get(), info.st_size, buffer, check.digest)) return false;
    check.size = info.st_size;
    check.source_modified_ns = nanoseconds(info.st_mtim);
    check.copy_has_source_time = true;
    return fd.close();
}

bool is_copy_temporary_name(std::string_view name) {
    if (name.size() != copy_temporary_prefix.size() + 6 || !name.starts_with(copy_temporary_prefix))
        return false;
    for (const char c : name.substr(copy_temporary_prefix.size()))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

bool source_unchanged(std::string_view path, const copy_check& check) {
    const std::string p = normalize_path(path);
    struct stat info;
    return !p.empty() && ::stat(p.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           info.st_size == check.size && nanoseconds(info.st_mtim) == check.source_modified_ns;
}

void note_placed_copy(std::string_view path, copy_check& check) {
    check.copy_has_source_time = check.copy_has_source_time && copy_unchanged(path, check);
}

bool copy_unchanged(std::string_view path, const copy_check& check) {
    const std::string p = normalize_path(path);
    struct stat info;
    if (p.empty() || ::stat(p.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size != check.size)
        return false;
    if (!check.copy_has_source_time) return true;
    const std::int64_t apart = nanoseconds(info.st_mtim) - check.source_modified_ns;
    return apart > -coarsest_time_step_ns && apart < coarsest_time_step_ns;
}

bool move_file(std::string_view from, std::string_view to) {
    return move_item(std::string(from), normalize_path(to), true);
}

bool move_file_no_replace(std::string_view from, std::string_view to) {
    return move_item(normalize_path(from), normalize_path(to), false);
}

bool move_into_folder(std::string_view path, std::string_view folder) {
    const std::string source = normalize_path(path);
    if (source.empty()) return false;
    return move_item(source, path_in_folder(source, folder, ""), false);
}

bool delete_file(std::string_view path) {
    const std::string p = normalize_path(path);
    return !p.empty() && ::remove(p.c_str()) == 0;
}

bool create_folder(std::string_view path) {
    const std::string p = normalize_path(path);
    return !p.empty() && ::mkdir(p.c_str(), 0777) == 0;
}

bool make_folders(std::string_view path) {
    const std::string p = normalize_path(path);
    struct stat info;
    if (p.empty() || (::stat(p.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) return true;
    std::vector<std::string> prefixes;
    path_prefixes(p, prefixes);
    for (const std::string& prefix : prefixes) {
        if (::stat(prefix.c_str(), &info) != 0) ::mkdir(prefix.c_str(), 0777);
    }
    return true;
}

bool remove_folder_tree(std::string_view path) {
    const std::string p = normalize_path(path);
    if (p.empty()) return true;
    try {
        std::error_code error;
        std::filesystem::remove_all(p, error);
    } catch (...) {
    }
    return true;
}

bool move_to_trash(std::string_view path) {
    return platform::trash_item(std::string(path));
}

bool reveal_in_finder(std::string_view path) {
    const std::string p = normalize_path(path);
    struct stat info;
    if (p.empty() || p.find('\0') != std::string::npos || ::lstat(p.c_str(), &info) != 0) {
        logf(log_level::info, "foundation", "Nothing to show in the file manager at %s", p.c_str());
        return false;
    }
    return platform::show_in_file_manager(p);
}

}  // namespace osb
