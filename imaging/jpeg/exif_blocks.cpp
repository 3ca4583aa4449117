#include "imaging/jpeg/exif_blocks.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

namespace pix::jpeg {

namespace {

constexpr std::uint16_t tag_thumbnail_offset = 513;
constexpr std::uint16_t tag_thumbnail_length = 514;
constexpr std::uint16_t tag_exif_directory = 34665;
constexpr std::uint16_t tag_interop_directory = 40965;
constexpr std::uint16_t tag_orientation = 274;
constexpr std::size_t entry_size = 12;

// Reads 16- and 32-bit numbers of a TIFF structure in its byte order; the
// caller checks that the bytes lie inside.
struct tiff_reader {
    std::span<const std::uint8_t> bytes;
    bool big_endian;

    bool holds(std::size_t offset, std::size_t length) const {
        return offset <= bytes.size() && length <= bytes.size() - offset;
    }
    std::uint16_t u16(std::size_t at) const {
        return big_endian ? std::uint16_t(bytes[at] << 8 | bytes[at + 1])
                          : std::uint16_t(bytes[at + 1] << 8 | bytes[at]);
    }
    std::uint32_t u32(std::size_t at) const {
        std::uint32_t hi = u16(at), lo = u16(at + 2);
        return big_endian ? (hi << 16 | lo) : (lo << 16 | hi);
    }
};

// Byte order from "II" or "MM" followed by 42; none otherwise.
std::optional<tiff_reader> open_tiff(std::span<const std::uint8_t> tiff) {
    if (tiff.size() < 8) return std::nullopt;
    bool big;
    if (tiff[0] == 'I' && tiff[1] == 'I')
        big = false;
    else if (tiff[0] == 'M' && tiff[1] == 'M')
        big = true;
    else
        return std::nullopt;
    tiff_reader r{tiff, big};
    if (r.u16(2) != 42) return std::nullopt;
    return r;
}

}  // namespace

bool is_exif_payload(std::span<const std::uint8_t> payload) {
    return payload.size() >= exif_header_length && std::memcmp(payload.data(), "Exif\0\0", 6) == 0;
}

std::optional<thumbnail_location> find_exif_thumbnail(std::span<const std::uint8_t> payload) {
    if (!is_exif_payload(payload)) return std::nullopt;
    std::optional<tiff_reader> opened = open_tiff(payload.subspan(exif_header_length));
    if (!opened) return std::nullopt;
    const tiff_reader& r = *opened;

    std::uint32_t offset = 0, length = 0;
    std::set<std::size_t> visited;
    // Entries already read. Directories may overlap in hostile data; a directory
    // stops at the first entry read before, so every entry is read once and the
    // walk stays linear in the payload's size.
    std::vector<bool> entry_read(r.bytes.size());
    // Depth-first walk kept on an explicit stack, in the order of a recursive
    // one: a sub-directory is walked when its entry is met, then the entries
    // after it, then the next directory of the chain.
    struct frame {
        std::size_t directory;
        std::size_t count;
        std::size_t entry;
    };
    std::vector<frame> stack;
    auto enter = [&](std::size_t directory) {
        if (!r.holds(directory, 2) || !visited.insert(directory).second) return;
        stack.push_back({directory, r.u16(directory), 0});
    };
    enter(r.u32(4));
    while (!stack.empty()) {
        frame& f = stack.back();
        std::size_t at = f.directory + 2 + entry_size * f.entry;
        if (f.entry < f.count && r.holds(at, entry_size) && !entry_read[at]) {
            entry_read[at] = true;
            ++f.entry;
            std::uint16_t tag = r.u16(at);
            std::uint32_t value = r.u32(at + 8);
            if (tag == tag_thumbnail_offset)
                offset = value;
            else if (tag == tag_thumbnail_length)
                length = value;
            else if ((tag == tag_exif_directory || tag == tag_interop_directory) &&
                     r.holds(value, 2) && r.u16(value) != 0)
                enter(value);
            continue;
        }
        // Entries done: follow the chain when the table and its link lie inside.
        std::size_t link = f.directory + 2 + entry_size * f.count;
        stack.pop_back();
        if (r.holds(link, 4)) {
            std::uint32_t next = r.u32(link);
            if (next != 0) enter(next);
        }
    }

    std::size_t tiff_size = r.bytes.size();
    if (offset == 0 || length == 0 || offset >= tiff_size) return std::nullopt;
    std::size_t usable = std::min<std::size_t>(length, tiff_size - offset);
    if (r.bytes[offset] != 0xFF) {
        std::fputs("Not a jpeg thumbnail", stdout);
        return std::nullopt;
    }
    return thumbnail_location{exif_header_length + offset, usable};
}

std::optional<orientation_entry> find_orientation_entry(std::span<const std::uint8_t> tiff) {
    if (tiff.size() < 12) return std::nullopt;
    std::optional<tiff_reader> opened = open_tiff(tiff);
    if (!opened) return std::nullopt;
    const tiff_reader& r = *opened;
    std::uint32_t directory = r.u32(4);
    if (!r.holds(directory, 2)) return std::nullopt;
    std::size_t count = r.u16(directory);
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t at = directory + 2 + entry_size * i;
        if (!r.holds(at, entry_size)) break;
        if (r.u16(at) != tag_orientation) continue;
        std::uint8_t high = r.big_endian ? tiff[at + 8] : tiff[at + 9];
        std::uint8_t low = r.big_endian ? tiff[at + 9] : tiff[at + 8];
        return orientation_entry{at + 2, r.big_endian, high == 0 ? low : 0u};
    }
    return std::nullopt;
}

std::array<std::uint8_t, 10> orientation_entry_bytes(bool big_endian, unsigned orientation) {
    auto v = static_cast<std::uint8_t>(orientation & 0xFF);
    if (big_endian) return {0, 3, 0, 0, 0, 1, 0, v, 0, 0};
    return {3, 0, 1, 0, 0, 0, v, 0, 0, 0};
}

}  // namespace pix::jpeg
