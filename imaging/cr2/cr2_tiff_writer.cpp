// The RGB TIFF of decoded CR2 data: a fixed 180-byte head, then the rows.
#include "imaging/cr2/cr2_tiff_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <vector>

#include "formats/tiff_tags.h"
#include "formats/tiff_types.h"
#include "foundation/log.h"
#include "imaging/cr2/cr2_cameras.h"

namespace pix::cr2 {

namespace {

// Little-endian, low byte first. For example, 0x1234 is written as 0x34, 0x12. Only the low 16
// bits of `v` are kept.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
// The low half goes first, so 8 becomes 08 00 00 00.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

std::vector<std::uint8_t> tiff_head(std::uint32_t width, std::uint32_t height, int bits,
                                    std::uint32_t data_size) {
    using formats::tiff_long, formats::tiff_rational, formats::tiff_short;
    namespace tiff_tag = formats::tiff_tag;
    // These offsets follow from the layout. The 8-byte header, a 2-byte entry count and 12 entries
    // of 12 bytes end at 154. The next-directory link ends at 158. Three 16-bit bit counts end at
    // 164, and two 8-byte rationals end at 172 and 180 (tiff_header_size). Adding an entry would
    // shift all three offsets.
    constexpr std::uint32_t bits_at = 158, x_resolution_at = 164, y_resolution_at = 172;
    std::vector<std::uint8_t> h{'I', 'I', 42, 0};
    put32(h, 8);
    put16(h, 12);
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                     std::uint32_t value) {
        put16(h, tag);
        put16(h, type);
        put32(h, count);
        // A single short is left-justified in the 4-byte value field and padded with zero. Every
        // other value fills the field, either as the value itself or as an offset into the head.
        if (type == tiff_short && count == 1) {
            put16(h, value);
            put16(h, 0);
        } else {
            put32(h, value);
        }
    };
    entry(tiff_tag::image_width, tiff_long, 1, width);
    entry(tiff_tag::image_length, tiff_long, 1, height);
    entry(tiff_tag::bits_per_sample, tiff_short, 3, bits_at);
    entry(tiff_tag::compression, tiff_short, 1, 1);                 // none
    entry(tiff_tag::photometric_interpretation, tiff_short, 1, 2);  // RGB
    // The one strip starts right after the 180-byte head.
    entry(tiff_tag::strip_offsets, tiff_long, 1, tiff_header_size);
    entry(tiff_tag::samples_per_pixel, tiff_short, 1, 3);
    entry(tiff_tag::rows_per_strip, tiff_long, 1, height);
    entry(tiff_tag::strip_byte_counts, tiff_long, 1, data_size);
    entry(tiff_tag::x_resolution, tiff_rational, 1, x_resolution_at);
    entry(tiff_tag::y_resolution, tiff_rational, 1, y_resolution_at);
    entry(tiff_tag::resolution_unit, tiff_short, 1, 2);  // inch
    put32(h, 0);  // no next directory
    for (int i = 0; i < 3; ++i) put16(h, static_cast<std::uint32_t>(bits));
    for (int i = 0; i < 2; ++i) {
        put32(h, 300);
        put32(h, 1);
    }
    return h;
}

// The picture to write: its size and how to find the three values of each pixel.
struct picture {
    const cr2_record& r;
    std::int64_t left = 0, top = 0;  // where the first pixel's data stands
    std::uint32_t width = 0, height = 0;

    // For sensor data, `px` and `py` count 2 x 2 blocks. For example, with w=10, top=2, left=2,
    // px=1 and py=0, `at` is 2*10+4=24. Red is s[24], green is the mean of s[25] and s[34], and
    // blue is s[35].
    std::array<double, 3> pixel(std::uint32_t px, std::uint32_t py) const {
        const auto w = static_cast<std::int64_t>(r.raw_width);
        if (r.data_kind == cr2_rgb8) {
            const auto at = static_cast<std::size_t>(((top + py) * w + left + px) * 3);
            return {double(r.rgb_samples[at]), double(r.rgb_samples[at + 1]),
                    double(r.rgb_samples[at + 2])};
        }
        const auto at = static_cast<std::size_t>((top + 2 * std::int64_t{py}) * w + left + 2 * px);
        const std::uint16_t* s = r.sensor_samples.data();
        return {double(s[at]), (double(s[at + 1]) + s[at + static_cast<std::size_t>(w)]) / 2,
                double(s[at + static_cast<std::size_t>(w) + 1])};
    }
};

bool write_all(osb::stream& output, const std::vector<std::uint8_t>& bytes) {
    const auto size = static_cast<std::int64_t>(bytes.size());
    // Succeeds only when the stream reports every byte written; anything less is logged and fails.
    if (output.write({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, 0, size) == size)
        return true;
    osb::log(osb::log_level::warning, "imaging", "can't write TIFF");
    return false;
}

bool write_tiff(const cr2_record& r, int bits, osb::stream& output) {
    if (bits != 8 && bits != 16) {
        osb::logf(osb::log_level::warning, "imaging", "Invalid precision (%d) for WriteTiff()",
                  bits);
        return false;
    }
    // Nothing is indexed by `pixel` unless data_matches_size accepts the record.
    if (!data_matches_size(r)) {
        osb::log(osb::log_level::warning, "imaging", "unknown image type in WriteTiff()");
        return false;
    }
    const trimmed_area a = trimmed(r);
    picture p{r};
    if (r.data_kind == cr2_sensor16) {
        // Rounds up to an even edge, so a trim of 3 becomes 4. Then whole blocks are counted. For
        // example, right 11 and left 4 give 3 blocks. The max keeps a reversed area at zero.
        p.left = (a.left + 1) / 2 * 2;  // whole Bayer blocks
        p.top = (a.top + 1) / 2 * 2;
        p.width = static_cast<std::uint32_t>(std::max<std::int64_t>(a.right - p.left, 0) / 2);
        p.height = static_cast<std::uint32_t>(std::max<std::int64_t>(a.bottom - p.top, 0) / 2);
    } else {
        p.left = a.left;
        p.top = a.top;
        p.width = static_cast<std::uint32_t>(a.width());
        p.height = static_cast<std::uint32_t>(a.height());
    }
    // For example, 100 pixels at 16 bits give 100*3*2 = 600 bytes.
    const std::uint64_t row_size = std::uint64_t{p.width} * 3 * (bits / 8);
    const std::uint64_t data_size = row_size * p.height;
    // The head plus the data must stay addressable by 32-bit offsets, as the strip byte count is a
    // 32-bit long.
    if (a.empty() || data_size == 0 || data_size > 0xFFFFFFFFu - tiff_header_size) {
        osb::log(osb::log_level::warning, "imaging", "no picture to write in WriteTiff()");
        return false;
    }

    // The first pass sums each channel over exactly the pixels that are written later.
    std::array<double, 3> sums{};
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const auto v = p.pixel(x, y);
            for (int c = 0; c < 3; ++c) sums[c] += v[c];
        }
    const double full = bits == 8 ? 255.0 : 65535.0;
    const double pixels = static_cast<double>(p.width) * p.height;
    std::array<double, 3> scale{};
    for (int c = 0; c < 3; ++c) {
        const double mean = sums[c] / pixels;
        // Maps twice the mean to 0.98 of full scale. For example, a mean of 1000 at 16 bits gives
        // 0.98*65535/2000 ≈ 32.1. A channel whose mean is zero gets scale 0 and comes out black,
        // with no division by zero.
        scale[c] = mean > 0 ? 0.98 * full / (2 * mean) : 0;
    }

    // The head goes out before any row. A failed row write returns false with the output left
    // partly written.
    if (!write_all(output, tiff_head(p.width, p.height, bits, static_cast<std::uint32_t>(data_size))))
        return false;
    std::vector<std::uint8_t> row;
    row.reserve(static_cast<std::size_t>(row_size));
    for (std::uint32_t y = 0; y < p.height; ++y) {
        row.clear();
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const auto v = p.pixel(x, y);
            for (int c = 0; c < 3; ++c) {
                // Rounds half up and clips at full scale. Samples are unsigned and the scales are
                // not negative, so no value falls below zero.
                const auto out = static_cast<std::uint32_t>(std::min(std::floor(v[c] * scale[c] + 0.5), full));
                if (bits == 8) {
                    row.push_back(static_cast<std::uint8_t>(out));
                } else {
                    // The 16-bit samples are little-endian, matching the "II" of the head.
                    put16(row, out);
                }
            }
        }
        if (!write_all(output, row)) return false;
    }
    return true;
}

}  // namespace

// A bad_alloc from the row buffer or the head is logged and turned into false.
bool WriteTiff(const cr2_record& record, int bits, osb::stream& output) {
    try {
        return write_tiff(record, bits, output);
    } catch (const std::bad_alloc&) {
        osb::log(osb::log_level::warning, "imaging", "can't write TIFF: out of memory");
        return false;
    }
}

}  // namespace pix::cr2
