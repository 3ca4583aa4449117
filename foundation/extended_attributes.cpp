#include "foundation/extended_attributes.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace osb {
namespace {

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

bool not_carried(int error) {
    return error == EPERM || error == EACCES || error == ENOTSUP;
}

}  // namespace

bool copy_extended_attributes(const std::string& from, int to) {
    std::vector<char> names;
    if (!read_sized([&](char* b, std::size_t n) { return ::llistxattr(from.c_str(), b, n); },
                    names))
        return not_carried(errno);
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size();) {
        // Names follow each other, each ended by a zero byte.
        const char* start = names.data() + at;
        const void* end = std::memchr(start, '\0', names.size() - at);
        if (!end) break;
        const std::string_view name(
            start, static_cast<std::size_t>(static_cast<const char*>(end) - start));
        at += name.size() + 1;
        if (name.empty()) continue;
        const auto get = [&](char* b, std::size_t n) {
            return ::lgetxattr(from.c_str(), name.data(), b, n);
        };
        if (!read_sized(get, value)) {
            if (errno == ENODATA || not_carried(errno)) continue;  // gone meanwhile, or hidden
            return false;
        }
        if (::fsetxattr(to, name.data(), value.data(), value.size(), 0) != 0 && !not_carried(errno))
            return false;
    }
    return true;
}

}  // namespace osb
