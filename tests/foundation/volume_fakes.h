// Volumes acted out on any disk through volume_calls: the calls a lesser volume's driver
// refuses, each failing with the error that driver gives.
#pragma once

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/case_fold.h"
#include "foundation/volume_calls.h"

namespace osb::test {

// A call that fails as the volume's driver does.
template <typename... Args>
std::function<int(Args...)> refused(int error) {
    return [error](Args...) {
        errno = error;
        return -1;
    };
}

// exFAT (and FAT): no no-replace rename, no exchange, no hard links, no nameless files.
inline void refuse_links(volume_calls& c) {
    c.rename_no_replace = refused<const char*, const char*>(EINVAL);
    c.exchange = refused<const char*, const char*>(EINVAL);
    c.link = refused<const char*, const char*>(EPERM);
    c.open_unnamed = refused<const char*, int, mode_t>(EOPNOTSUPP);
}

// FAT through FUSE: as exFAT, and no permission bits either.
inline void refuse_links_and_modes(volume_calls& c) {
    refuse_links(c);
    c.fchmod = refused<int, mode_t>(ENOSYS);
}

// The last component of a path.
inline std::string_view name_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
inline bool is_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = c < 0x80         ? 1
                             : (c >> 5) == 6  ? 2
                             : (c >> 4) == 14 ? 3
                             : (c >> 3) == 30 ? 4
                                              : 0;
        if (length == 0 || i + length > text.size()) return false;
        char32_t value = length == 1 ? c : c & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            value = (value << 6) | (next & 0x3F);
        }
        static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (value < least[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// exFAT and NTFS as the kernel mounts them, as far as names go: no links (as refuse_links),
// and a name that is not UTF-8 (EILSEQ) or longer than 255 bytes (ENAMETOOLONG) is refused
// where a file is made or renamed.
inline void refuse_invalid_names(volume_calls& c) {
    refuse_links(c);
    const auto refusal = [](const char* path) {
        const std::string_view name = name_of(path);
        return !is_utf8(name) ? EILSEQ : name.size() > 255 ? ENAMETOOLONG : 0;
    };
    c.create = [refusal](const char* path, int flags, mode_t mode) {
        if (const int error = refusal(path)) {
            errno = error;
            return -1;
        }
        return ::open(path, flags, mode);
    };
    c.rename = [refusal](const char* from, const char* to) {
        if (const int error = refusal(to)) {
            errno = error;
            return -1;
        }
        return ::rename(from, to);
    };
}

// A card below `folder` pulled out of its reader while a copy reads its temporary back: that
// read and every call on the card after it fail as they do once exfat-fuse's daemon is gone
// (ENOTCONN, "Transport endpoint is not connected"); the file stays on the card as it was.
// Before the pull, the calls in force when this was called.
inline void pulled_at_read_back(volume_calls& c, const std::string& folder) {
    const volume_calls own = current_volume_calls();
    auto pulled = std::make_shared<bool>(false);
    const auto gone = [pulled, folder](const char* path) {
        const std::string_view p = path;
        return *pulled && (p == folder || p.starts_with(folder + "/"));
    };
    const auto fail = [] {
        errno = ENOTCONN;
        return -1;
    };
    c.pread = [pulled, fail](int, void*, size_t, off_t) -> ssize_t {
        *pulled = true;
        return fail();
    };
    c.fchmod = [pulled, fail, own](int fd, mode_t mode) {
        return *pulled ? fail() : own.fchmod(fd, mode);
    };
    c.futimens = [pulled, fail, own](int fd, const timespec times[2]) {
        return *pulled ? fail() : own.futimens(fd, times);
    };
    c.lookup = [gone, fail, own](const char* path, struct stat* out) {
        return gone(path) ? fail() : own.lookup(path, out);
    };
    c.create = [gone, fail, own](const char* path, int flags, mode_t mode) {
        return gone(path) ? fail() : own.create(path, flags, mode);
    };
    c.unlink = [gone, fail, own](const char* path) { return gone(path) ? fail() : own.unlink(path); };
    const auto two_paths = [gone, fail](std::function<int(const char*, const char*)> call) {
        return [gone, fail, call](const char* from, const char* to) {
            return gone(from) || gone(to) ? fail() : call(from, to);
        };
    };
    c.rename = two_paths(own.rename);
    c.rename_no_replace = two_paths(own.rename_no_replace);
    c.exchange = two_paths(own.exchange);
    c.link = two_paths(own.link);
    c.open_unnamed = [gone, fail, own](const char* path, int flags, mode_t mode) {
        return gone(path) ? fail() : own.open_unnamed(path, flags, mode);
    };
}

// The name in the folder of path that differs from path's name only in case (as fold_case
// folds names; the real volumes keep the final sigma apart from the sigma on NTFS, and a few
// pairs newer than their tables, which the tests on real mounts cover); "" when there is none.
inline std::string other_case_in_folder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string_view name = name_of(path);
    const std::string folded = fold_case(name);
    std::string found;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return found;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view other = entry->d_name;
        if (other != name && fold_case(other) == folded) {
            found = folder + "/" + std::string(other);
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// How a driver that ignores case numbers the spellings of one name: exfat-fuse and fusefat
// give each spelling a lookup of its own with an inode number of its own; the kernel's
// drivers (vfat, exfat, ntfs3) give every spelling the file's one inode.
enum class spellings { own_inodes, one_inode };

inline const char* spellings_name(spellings s) {
    return s == spellings::own_inodes ? "each spelling its own inode (FUSE)"
                                      : "every spelling one inode (kernel)";
}

// A volume below `folder` that compares names without regard to case (FAT, exFAT): a lookup
// of a name under any spelling finds the file (numbered as `numbering` says), it has no links
// (refuse_links), and a name that another in its folder already holds in another case is taken
// (EEXIST) where a file is made or renamed without replacing; a rename that replaces one
// replaces it under the new name. Its listings hold each name once, as it was made.
// Elsewhere the disk's own calls.
inline void ignore_case_below(volume_calls& c, const std::string& folder,
                              spellings numbering = spellings::own_inodes) {
    refuse_links(c);
    const auto below = [folder](const char* path) {
        return std::string_view(path).starts_with(folder + "/");
    };
    c.lookup = [below, numbering](const char* path, struct stat* out) {
        if (::lstat(path, out) == 0) return 0;
        if (errno != ENOENT || !below(path)) return -1;
        const std::string other = other_case_in_folder(path);
        if (other.empty()) {
            errno = ENOENT;
            return -1;
        }
        if (::lstat(other.c_str(), out) != 0) return -1;
        if (numbering == spellings::own_inodes)
            out->st_ino += 1 + std::hash<std::string_view>()(name_of(path)) % 1000003;
        return 0;
    };
    c.create = [below](const char* path, int flags, mode_t mode) {
        if (below(path) && (flags & O_CREAT) != 0 && !other_case_in_folder(path).empty()) {
            errno = EEXIST;
            return -1;
        }
        return ::open(path, flags, mode);
    };
    c.rename = [below](const char* from, const char* to) {
        if (below(to)) {
            const std::string other = other_case_in_folder(to);
            if (!other.empty() && other != from && ::unlink(other.c_str()) != 0) return -1;
        }
        return ::rename(from, to);
    };
}

}  // namespace osb::test
