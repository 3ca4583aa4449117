#include "foundation/extended_attributes.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace osb {
namespace {

constexpr std::string_view access_list = "system.posix_acl_access";

// Calls `get` with a buffer until the buffer holds the whole answer; the size may grow between
// the question and the answer when another program adds to the file. False with errno set.
template <typename Get>
bool read_sized(Get&& get, std::vector<char>& out) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = get(nullptr, 0);
        if (size < 0) return false;
        out.resize(static_cast<std::size_t>(size));
        if (size == 0) return true;
        const ssize_t got = get(out.data(), out.size());
        if (got >= 0) {
            out.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE) return false;
    }
    return false;  // errno stays ERANGE: the value keeps growing
}

// Errors that say an attribute cannot be carried here, rather than that the copy failed: not
// permitted, not kept by the file system, or a value it does not take (a list naming a user
// this user namespace cannot map, a label the security policy does not know, too long).
bool not_carried(int error) {
    return error == EPERM || error == EACCES || error == ENOTSUP || error == EINVAL ||
           error == E2BIG;
}

// Records of the old contents that would be wrong for the new ones.
bool left_behind(std::string_view name) {
    return name == "security.evm" || name == "security.ima";
}

bool already_holds(int to, std::string_view name, const std::vector<char>& value) {
    std::vector<char> present(value.size() + 1);
    const ssize_t n = ::fgetxattr(to, name.data(), present.data(), present.size());
    return n >= 0 && static_cast<std::size_t>(n) == value.size() &&
           std::memcmp(present.data(), value.data(), value.size()) == 0;
}

// The permission bits an access control list (as the kernel hands it out: a 32-bit version 2,
// then entries of a 16-bit tag, 16-bit permissions and a 32-bit id, little-endian) gives the
// file's owning group.
std::optional<unsigned> owning_group_bits(const std::vector<char>& list) {
    constexpr std::uint16_t group_object = 0x04;
    auto u16 = [&](std::size_t at) {
        return static_cast<std::uint16_t>(static_cast<unsigned char>(list[at]) |
                                          static_cast<unsigned char>(list[at + 1]) << 8);
    };
    if (list.size() < 4 || (list.size() - 4) % 8 != 0 || u16(0) != 2 || u16(2) != 0)
        return std::nullopt;
    for (std::size_t at = 4; at < list.size(); at += 8)
        if (u16(at) == group_object) return u16(at + 2) & 07u;
    return std::nullopt;
}

}  // namespace

bool copy_extended_attributes(const std::string& from, int to, mode_t& mode) {
    std::vector<char> names;
    if (!read_sized([&](char* b, std::size_t n) { return ::llistxattr(from.c_str(), b, n); },
                    names))
        return not_carried(errno);
    bool had_list = false;
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size();) {
        // Names follow each other, each ended by a zero byte.
        const char* start = names.data() + at;
        const void* end = std::memchr(start, '\0', names.size() - at);
        if (!end) break;
        const std::string_view name(
            start, static_cast<std::size_t>(static_cast<const char*>(end) - start));
        at += name.size() + 1;
        if (name.empty() || left_behind(name)) continue;
        const auto get = [&](char* b, std::size_t n) {
            return ::lgetxattr(from.c_str(), name.data(), b, n);
        };
        if (!read_sized(get, value)) {
            if (errno == ENODATA || not_carried(errno)) continue;  // gone meanwhile, or hidden
            return false;
        }
        if (name == access_list) had_list = true;
        if (already_holds(to, name, value)) continue;
        if (::fsetxattr(to, name.data(), value.data(), value.size(), 0) == 0) continue;
        if (!not_carried(errno)) return false;
        if (name == access_list) {
            // The group bits held the list's mask; the owning group had its own entry within it.
            if (const auto bits = owning_group_bits(value)) {
                const mode_t effective = (mode >> 3) & *bits & 07;
                mode = (mode & ~static_cast<mode_t>(070)) | effective << 3;
            }
        }
    }
    if (!had_list && ::fremovexattr(to, access_list.data()) != 0 && errno != ENODATA &&
        !not_carried(errno))
        return false;
    return true;
}

}  // namespace osb
