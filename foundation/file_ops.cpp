// File operations over the POSIX calls; the Trash goes through platform/trash.h.
#include "foundation/file_ops.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/path.h"
#include "foundation/platform/trash.h"
#include "foundation/posix_file.h"

namespace osb {
namespace {

// Renames, failing when an item exists at the target unless replace is set.
bool rename_item(const std::string& from, const std::string& to, bool replace) {
    if (replace) return ::rename(from.c_str(), to.c_str()) == 0;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without the no-replace flag: test first, then rename.
    struct stat info;
    if (::lstat(to.c_str(), &info) == 0 || errno != ENOENT) return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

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

// Copies the regular file at source to target through a temporary name in the target's
// folder, keeping the source's permission bits and times; the target appears whole or not
// at all. An existing item at target is replaced only when replace is set.
bool copy_into_place(const std::string& source, const std::string& target, bool replace) {
    unique_fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) return false;
    struct stat info;
    if (::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    struct stat existing;
    if (!replace && ::lstat(target.c_str(), &existing) == 0) return false;

    std::string pattern = parent_folder(target);
    if (pattern.back() != '/') pattern += '/';
    pattern += ".copy-XXXXXX";
    unique_fd out(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!out) return false;
    temporary_name temp(pattern);

    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (!copy_contents(in.get(), out.get()) || ::fchmod(out.get(), info.st_mode & 07777) != 0 ||
        ::futimens(out.get(), times) != 0 || ::fsync(out.get()) != 0 || !out.close())
        return false;
    if (!rename_item(temp.path(), target, replace)) return false;
    temp.keep();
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

}  // namespace osb
