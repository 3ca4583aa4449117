// formats::byte_block: bounds-checked reading of numbers and byte ranges from one block of a
// file (a TIFF block, an IIM block, a Photoshop resource block) in a chosen byte order. All
// offsets and lengths are 64-bit; a read that would pass the block's end gives nothing.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>

namespace formats {

using bytes_view = std::span<const std::uint8_t>;

// a + b, held at the largest 64-bit value instead of wrapping.
constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

// a - b as a signed 64-bit number, held within the type's range.
constexpr std::int64_t signed_difference(std::uint64_t a, std::uint64_t b) {
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (a >= b)
        return a - b > max ? std::numeric_limits<std::int64_t>::max()
                           : static_cast<std::int64_t>(a - b);
    return b - a > max ? std::numeric_limits<std::int64_t>::min()
                       : -static_cast<std::int64_t>(b - a);
}

class byte_block {
  public:
    explicit byte_block(bytes_view bytes, bool big_endian = true)
        : bytes_(bytes), big_endian_(big_endian) {}

    bytes_view bytes() const { return bytes_; }
    std::uint64_t size() const { return bytes_.size(); }
    [[nodiscard]] bool big_endian() const { return big_endian_; }

    // [at, at + length) lies wholly inside the block.
    [[nodiscard]] bool fits(std::uint64_t at, std::uint64_t length) const {
        return at <= size() && length <= size() - at;
    }

    [[nodiscard]] std::optional<std::uint8_t> u8(std::uint64_t at) const {
        if (!fits(at, 1)) return std::nullopt;
        return bytes_[at];
    }
    [[nodiscard]] std::optional<std::uint16_t> u16(std::uint64_t at) const {
        if (!fits(at, 2)) return std::nullopt;
        return static_cast<std::uint16_t>(assemble(at, 2));
    }
    [[nodiscard]] std::optional<std::uint32_t> u32(std::uint64_t at) const {
        if (!fits(at, 4)) return std::nullopt;
        return static_cast<std::uint32_t>(assemble(at, 4));
    }
    [[nodiscard]] std::optional<std::uint64_t> u64(std::uint64_t at) const {
        if (!fits(at, 8)) return std::nullopt;
        return assemble(at, 8);
    }

    // The bytes [at, at + length) cut at the block's end; empty when `at` lies past it.
    bytes_view clamped(std::uint64_t at, std::uint64_t length) const {
        if (at >= size()) return {};
        std::uint64_t left = size() - at;
        return bytes_.subspan(at, length < left ? length : left);
    }

  private:
    std::uint64_t assemble(std::uint64_t at, int width) const {
        std::uint64_t v = 0;
        for (int i = 0; i < width; ++i) {
            int k = big_endian_ ? i : width - 1 - i;
            v = (v << 8) | bytes_[at + static_cast<std::uint64_t>(k)];
        }
        return v;
    }

    bytes_view bytes_;
    bool big_endian_;
};

}  // namespace formats
