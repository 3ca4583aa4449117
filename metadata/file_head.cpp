#include "metadata/file_head.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace meta {
namespace {

// The first read: the head of most photos (their Exif, XMP and tables) without copying much
// of the image data behind it. Later reads at least double what is kept.
constexpr std::uint64_t first_read = 16 * 1024;

}  // namespace

bytes_view file_head::read_to(std::uint64_t end) {
    end = std::min(end, most_kept);
    if (end <= size_ || ended_ || !file_) return bytes();
    const std::uint64_t wanted = std::min(std::max({end, first_read, size_ * 2}), most_kept);
    if (wanted > capacity_) {
        std::unique_ptr<std::uint8_t[]> grown(new (std::nothrow) std::uint8_t[wanted]);
        if (!grown) {
            ended_ = true;
            return bytes();
        }
        if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_);
        data_ = std::move(grown);
        capacity_ = wanted;
    }
    const std::size_t asked = static_cast<std::size_t>(wanted - size_);
    const std::size_t got = std::fread(data_.get() + size_, 1, asked, file_.get());
    size_ += got;
    file_position_ += got;
    if (got < asked && size_ < end) ended_ = true;
    return bytes();
}

std::size_t file_head::read_past(std::uint64_t at, std::uint8_t* buffer, std::size_t length) {
    if (at < size_) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - at));
        std::memcpy(buffer, data_.get() + at, n);
        return n;
    }
    // Past the kept bytes the file is read on sequentially, without keeping them.
    if (!file_ || at != file_position_) return 0;
    const std::size_t got = std::fread(buffer, 1, length, file_.get());
    file_position_ += got;
    return got;
}

}  // namespace meta
