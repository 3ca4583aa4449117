#include "metadata/reading/file_head.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "metadata/file_read.h"

namespace meta {
namespace {

// The first read: the head of most photos (their Exif, XMP and tables) without copying much
// of the image data behind it. Later reads at least double what is kept.
constexpr std::uint64_t first_read = 16 * 1024;

}  // namespace

bytes_view file_head::read_to(std::uint64_t end) {
    end = std::min(end, most_kept);
    const std::uint64_t size = data_.size();
    if (end <= size || ended_ || fd_ < 0) return bytes();
    const std::uint64_t wanted = std::min(std::max({end, first_read, size * 2}), most_kept);
    try {
        data_.resize(static_cast<std::size_t>(wanted));
    } catch (const std::bad_alloc&) {
        ended_ = true;
        return bytes();
    }
    const auto asked = static_cast<std::size_t>(wanted - size);
    const std::size_t got = read_at(fd_, data_.data() + size, asked, size);
    data_.resize(static_cast<std::size_t>(size + got));
    if (got < asked && data_.size() < end) ended_ = true;
    return bytes();
}

std::size_t file_head::read_past(std::uint64_t at, std::uint8_t* buffer, std::size_t length) {
    if (at < data_.size()) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(length, data_.size() - at));
        std::memcpy(buffer, data_.data() + at, n);
        return n;
    }
    return fd_ >= 0 ? read_at(fd_, buffer, length, at) : 0;
}

}  // namespace meta
