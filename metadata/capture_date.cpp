#include "metadata/capture_date.h"

#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "imaging/regular_file.h"

namespace meta {
namespace {

constexpr std::uint16_t tag_date_time = 0x0132;
constexpr std::uint16_t tag_date_time_original = 0x9003;
constexpr std::uint16_t tag_date_time_digitized = 0x9004;
constexpr std::uint16_t tag_exif_ifd = 0x8769;
constexpr std::uint16_t tag_interop_ifd = 0xA005;
constexpr int max_nesting = 4;
constexpr std::size_t date_length = 19;

constexpr std::uint8_t format_sizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

struct date_walk {
    const byte_block& block;  // the TIFF block after "Exif\0\0"
    std::string& date;
    std::unordered_set<std::uint64_t> visited;
    // Entries already read. Directories may overlap in crafted data; a directory stops at
    // the first entry read before, so every entry is read once and the walk stays linear in
    // the payload's size.
    std::vector<bool> entry_read;
};

bool starts_with_digit(const std::string& s) {
    return !s.empty() && s[0] >= '0' && s[0] <= '9';
}

// Up to 19 characters of the value, stopping at a zero byte, within the value's bytes.
std::string date_text(bytes_view value) {
    std::size_t n = 0;
    while (n < value.size() && n < date_length && value[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(value.data()), n);
}

void walk_directory(date_walk& w, std::uint64_t at, int nesting) {
    const byte_block& b = w.block;
    if (nesting > max_nesting || !w.visited.insert(at).second) return;
    auto count = b.u16(at);
    if (!count || !b.fits(at + 2, 12 * std::uint64_t{*count}))
        return;  // a directory that does not fit its block
    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::uint64_t entry = at + 2 + 12 * std::uint64_t{i};
        if (w.entry_read[entry]) return;
        w.entry_read[entry] = true;
        const std::uint16_t tag = *b.u16(entry);
        const std::uint16_t format = *b.u16(entry + 2);
        const std::uint32_t components = *b.u32(entry + 4);
        if (format == 0 || format > 12 || components > 0x10000) continue;
        const std::uint64_t size = std::uint64_t{format_sizes[format]} * components;
        const std::uint64_t value_at = size > 4 ? *b.u32(entry + 8) : entry + 8;
        if (!b.fits(value_at, size)) continue;
        const bytes_view value = b.bytes().subspan(value_at, size);
        switch (tag) {
            case tag_date_time_original:
                w.date = date_text(value);
                break;
            case tag_date_time_digitized:
            case tag_date_time:
                if (!starts_with_digit(w.date)) w.date = date_text(value);
                break;
            case tag_exif_ifd:
            case tag_interop_ifd:
                if (auto sub = b.u32(value_at); sub && *sub < b.size())
                    walk_directory(w, *sub, nesting + 1);
                break;
            default:
                break;
        }
    }
    // The next directory of the chain (the thumbnail's).
    if (auto next = b.u32(at + 2 + 12 * std::uint64_t{*count}); next && *next && *next < b.size())
        walk_directory(w, *next, nesting + 1);
}

struct section {
    std::uint8_t marker = 0;
    std::vector<std::uint8_t> data;  // after the two length bytes
};

// The next marker segment: bytes are skipped up to an FF followed by something else than FF.
bool read_section(std::FILE* file, section& s) {
    int previous = 0;
    int c;
    while ((c = std::fgetc(file)) != EOF) {
        if (c != 0xFF && previous == 0xFF) break;
        previous = c;
    }
    if (c == EOF) return false;
    s.marker = static_cast<std::uint8_t>(c);
    const int high = std::fgetc(file);
    const int low = std::fgetc(file);
    if (high == EOF || low == EOF) return false;
    const int length = (high << 8) | low;
    if (length < 2) return false;
    s.data.resize(static_cast<std::size_t>(length - 2));
    return std::fread(s.data.data(), 1, s.data.size(), file) == s.data.size();
}

}  // namespace

void update_capture_date(bytes_view payload, std::string& date) {
    static constexpr std::uint8_t signature[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (payload.size() < 14 || std::memcmp(payload.data(), signature, 6) != 0) return;
    const bytes_view tiff = payload.subspan(6);
    bool big_endian;
    if (tiff[0] == 'I' && tiff[1] == 'I')
        big_endian = false;
    else if (tiff[0] == 'M' && tiff[1] == 'M')
        big_endian = true;
    else
        return;
    const byte_block b(tiff, big_endian);
    if (*b.u16(2) != 0x2A) return;
    const std::uint32_t first = *b.u32(4);
    if (first < 8 || (first > 16 && first + std::uint64_t{8} > b.size()))
        return;  // an offset of the first directory that cannot be right
    date_walk w{b, date, {}, std::vector<bool>(b.size())};
    walk_directory(w, first, 0);
}

std::string read_exif_capture_date(const std::string& path) {
    std::string date;
    pix::file_handle file = pix::open_regular_file(path, pix::open_mode::read);
    if (!file || std::fgetc(file.get()) != 0xFF || std::fgetc(file.get()) != 0xD8) return date;
    section s;
    try {
        while (read_section(file.get(), s)) {
            if (s.marker == 0xDA || s.marker == 0xD9)
                break;  // the image data, or its end: no metadata after it
            if (s.marker == 0xE1) update_capture_date(s.data, date);
        }
    } catch (...) {
        // a segment buffer that cannot be allocated ends the read with what was found
    }
    return date;
}

}  // namespace meta
