// Lossless JPEG decoding: the frame, table and scan segments read through the format core's
// segment walker, then the scan's differences decoded with the 16-bit lookup tables and added
// to the predictions.
#include "imaging/cr2/cr2_lossless.h"

#include <algorithm>
#include <array>
#include <new>
#include <string_view>

#include "formats/byte_block.h"
#include "formats/jpeg_segments.h"
#include "foundation/log.h"
#include "imaging/cr2/cr2_bits.h"
#include "imaging/cr2/cr2_huffman.h"

namespace pix::cr2 {

namespace {

// The three marker codes this decoder reads besides those the segment walker names; sof3 is the
// only frame type accepted.
constexpr std::uint8_t sof3 = 0xC3;  // lossless, Huffman-coded
constexpr std::uint8_t dht = 0xC4;
constexpr std::uint8_t dri = 0xDD;

// Logs the reason as a warning and always returns false, so each check can end with return
// fail(...) in a bool function; callers returning an optional discard the result.
bool fail(std::string_view why) {
    osb::logf(osb::log_level::warning, "imaging", "lossless data: %.*s",
              static_cast<int>(why.size()), why.data());
    return false;
}

// The other start-of-frame markers: coding processes this decoder does not handle.
bool other_frame(std::uint8_t marker) {
    // Every code from C0 to CF other than sof3 and dht starts a frame of another coding process,
    // except C8 and CC, which JPEG reserves for an extension and for arithmetic-coding
    // conditioning, so read_header skips those as ordinary segments.
    return marker >= 0xC0 && marker <= 0xCF && marker != sof3 && marker != dht &&
           marker != 0xC8 && marker != 0xCC;
}

// Indexed by frame component rather than by scan order, so decode_scan can look up the table of
// the component it is decoding.
struct scan_header {
    std::array<int, 4> table{};  // the Huffman table of each frame component, in frame order
    int predictor = 0;           // 1 to 7
    int point_transform = 0;
};

struct stream_header {
    lossless_frame frame;
    bool have_frame = false;
    std::array<std::optional<dht_table>, 4> tables;  // built into lookups only when a scan uses them
    std::array<std::uint8_t, 4> component_ids{};
    scan_header scan;
    std::uint64_t scan_at = 0;  // where the scan's data begins
};

// The payload is precision (1 byte), height and width (2 bytes each), component count, then three
// bytes per component: id, sampling factors and quantization table. 0x11 means one-by-one
// sampling, the only layout accepted. The count is checked to be 1 to 4 before the loop, so it
// never writes past component_ids.
bool read_frame(const formats::jpeg_segment& s, stream_header& h) {
    const formats::byte_block b(s.payload);
    if (!s.complete() || s.payload.size() < 6) return fail("frame header cut short");
    lossless_frame& f = h.frame;
    f.precision = *b.u8(0);
    f.height = *b.u16(1);
    f.width = *b.u16(3);
    f.components = *b.u8(5);
    if (f.precision < 2 || f.precision > 16) return fail("precision out of range");
    if (f.height == 0 || f.width == 0) return fail("no lines or no samples per line");
    if (f.components < 1 || f.components > 4) return fail("component count out of range");
    if (s.payload.size() < 6 + 3 * std::uint64_t{f.components}) return fail("frame header cut short");
    for (std::uint32_t i = 0; i < f.components; ++i) {
        h.component_ids[i] = *b.u8(6 + 3 * i);
        if (*b.u8(7 + 3 * i) != 0x11) return fail("subsampled components");
    }
    h.have_frame = true;
    return true;
}

// A segment may hold several tables back to back; a later DC table with the same id replaces the
// earlier one, so a scan uses the last one defined before it.
bool read_tables(const formats::jpeg_segment& s, stream_header& h) {
    if (!s.complete()) return fail("table segment cut short");
    std::span<const std::uint8_t> rest = s.payload;
    while (!rest.empty()) {
        const std::optional<dht_table> table = read_dht_table(rest);
        if (!table) return fail("table segment corrupt");
        if (table->table_class == 0) h.tables[table->id] = *table;  // AC tables serve no lossless scan
    }
    return true;
}

// Each component entry is an id and a byte whose high nibble names its DC table; after them come
// the predictor byte, one skipped byte, and a byte whose low nibble is the point transform. A
// count equal to the frame's, plus the seen flags, means every frame component is named exactly
// once.
bool read_scan(const formats::jpeg_segment& s, stream_header& h) {
    if (!h.have_frame) return fail("scan before the frame");
    const formats::byte_block b(s.payload);
    if (!s.complete() || s.payload.empty()) return fail("scan header cut short");
    const std::uint32_t count = *b.u8(0);
    if (count != h.frame.components) return fail("a scan of only some components");
    if (s.payload.size() < 1 + 2 * std::uint64_t{count} + 3) return fail("scan header cut short");
    std::array<bool, 4> seen{};
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t id = *b.u8(1 + 2 * i);
        const int table = *b.u8(2 + 2 * i) >> 4;
        // Only the first count ids hold frame values; searching further could match the zeros left
        // in unused slots.
        const auto* at = std::find(h.component_ids.begin(), h.component_ids.begin() + count, id);
        const auto k = static_cast<std::size_t>(at - h.component_ids.begin());
        if (k >= count || seen[k]) return fail("scan component not in the frame");
        if (table > 3 || !h.tables[static_cast<std::size_t>(table)])
            return fail("scan names a missing table");
        seen[k] = true;
        h.scan.table[k] = table;
    }
    const std::uint64_t after = 1 + 2 * std::uint64_t{count};
    h.scan.predictor = *b.u8(after);
    h.scan.point_transform = *b.u8(after + 2) & 0x0F;
    if (h.scan.predictor < 1 || h.scan.predictor > 7) return fail("predictor out of range");
    // precision minus point_transform must stay at least 1 for the shift that sets the first
    // prediction in decode_scan: precision 12 with transform 11 gives 1 << 0.
    if (h.scan.point_transform >= h.frame.precision) return fail("point transform too large");
    // The entropy-coded data starts right after the scan header segment.
    h.scan_at = s.end();
    return true;
}

// Markers it does not know, such as application segments, are skipped. The first scan ends the
// header, so nothing after it is examined; an end of image or the end of the stream before any
// scan is a failure.
bool read_header(std::span<const std::uint8_t> jpeg, stream_header& h) {
    formats::jpeg_segment_reader reader(jpeg);
    formats::jpeg_segment s;
    if (!reader.next(s) || s.marker != formats::jpeg_marker::soi) return fail("no start of image");
    while (reader.next(s)) {
        if (s.marker == sof3) {
            if (h.have_frame) return fail("a second frame");
            if (!read_frame(s, h)) return false;
        } else if (s.marker == dht) {
            if (!read_tables(s, h)) return false;
        } else if (s.marker == dri) {
            const formats::byte_block b(s.payload);
            if (!s.complete() || s.payload.size() < 2) return fail("restart segment cut short");
            // Only a zero interval is accepted, since decode_scan never resets its predictions at
            // restart markers.
            if (*b.u16(0) != 0) return fail("restart intervals");
        } else if (other_frame(s.marker)) {
            return fail("not a lossless frame");
        } else if (s.marker == formats::jpeg_marker::sos) {
            return read_scan(s, h);
        } else if (s.marker == formats::jpeg_marker::eoi) {
            break;
        }
    }
    return fail("no scan");
}

// The difference coded by the next code and the bits after it; false for a code the table
// does not hold or a size past 16.
bool next_difference(raw_bits_reader& bits, const huffman_decoder& table, std::int32_t& diff) {
    // The lookup is indexed by the next 16 bits and gives directly the length and symbol of the
    // code they begin with; a length of 0 marks bits that start no code.
    const std::uint16_t ahead = bits.peek();
    const int length = table.length[ahead];
    if (length == 0) return false;
    const int size = table.symbol[ahead];
    bits.skip(length);
    if (size == 0) {
        diff = 0;
    } else if (size == 16) {
        // Size 16 stands for the difference 32768 and carries no extra bits.
        diff = 32768;
    } else if (size < 16) {
        std::int32_t v = bits.bits(size) >> (16 - size);
        // Values with a clear top bit are negative. With size 3, bits 010 give 2, which is below
        // 4, so the result is 2 - 7 = -5; bits 110 give 6, which stays 6.
        if (v < (1 << (size - 1))) v -= (1 << size) - 1;
        diff = v;
    } else {
        return false;
    }
    return true;
}

// a is the sample to the left, b the one above and c the one above-left, as decode_scan passes
// them; predictor 4 with a=100, b=120, c=110 gives 110.
std::int32_t predict(int predictor, std::int32_t a, std::int32_t b, std::int32_t c) {
    switch (predictor) {
        case 1: return a;
        case 2: return b;
        case 3: return c;
        case 4: return a + b - c;
        case 5: return a + ((b - c) >> 1);
        case 6: return b + ((a - c) >> 1);
        default: return (a + b) >> 1;
    }
}

// out must already hold height × width × components samples; decode_lossless_jpeg sizes it before
// the call.
bool decode_scan(std::span<const std::uint8_t> data, const stream_header& h,
                 std::vector<std::uint16_t>& out) {
    const lossless_frame& f = h.frame;
    const std::size_t n = f.components;
    const std::size_t line = std::size_t{f.width} * n;
    raw_bits_reader bits;
    if (!bits.start(data)) return fail("scan data corrupt");
    std::array<std::optional<huffman_decoder>, 4> lookups;
    std::array<const huffman_decoder*, 4> tables{};
    // Decoders are built once per table id on first use and shared by components naming the same
    // table; the pointers stay valid because lookups lives until the function returns.
    for (std::size_t k = 0; k < n; ++k) {
        const auto t = static_cast<std::size_t>(h.scan.table[k]);
        if (!lookups[t] && !(lookups[t] = MakeHuffmannDecoderTable(*h.tables[t])))
            return fail("table corrupt");
        tables[k] = &*lookups[t];
    }
    // The image's first sample is predicted from the middle of the range: precision 14 with no
    // transform gives 1 << 13 = 8192.
    const std::int32_t first = 1 << (f.precision - h.scan.point_transform - 1);
    for (std::size_t y = 0; y < f.height; ++y) {
        std::uint16_t* row = out.data() + y * line;
        const std::uint16_t* above = y > 0 ? row - line : nullptr;
        for (std::size_t x = 0; x < f.width; ++x) {
            for (std::size_t k = 0; k < n; ++k) {
                std::int32_t diff = 0;
                if (!next_difference(bits, *tables[k], diff)) {
                    if (bits.failed()) return fail("scan data corrupt");
                    // Running out of bits at the end of the data is reported apart from a code
                    // missing from the table.
                    return fail(bits.at_end() && bits.available() < 16 ? "scan data cut short"
                                                                       : "code not in the table");
                }
                const std::size_t i = x * n + k;
                std::int32_t prediction = 0;
                // The first row predicts from the left and the first column of later rows from
                // above; only the remaining samples use the scan's predictor.
                if (y == 0) {
                    prediction = x == 0 ? first : row[i - n];
                } else if (x == 0) {
                    prediction = above[i];
                } else {
                    prediction = predict(h.scan.predictor, row[i - n], above[i], above[i - n]);
                }
                // The cast keeps the low 16 bits, so the sum wraps modulo 65536: a difference of
                // 32768 added to a prediction of 40000 gives 7232.
                row[i] = static_cast<std::uint16_t>(prediction + diff);
            }
        }
        // A reader stopped by a marker gives zeros, which decode as differences.
        if (bits.failed()) return fail("scan data corrupt");
        if (bits.overrun()) return fail("scan data cut short");
    }
    if (h.scan.point_transform > 0)
        for (std::uint16_t& v : out) v = static_cast<std::uint16_t>(v << h.scan.point_transform);
    return true;
}

}  // namespace

std::optional<lossless_frame> decode_lossless_jpeg(std::span<const std::uint8_t> jpeg) {
    try {
        stream_header h;
        if (!read_header(jpeg, h)) return std::nullopt;
        const lossless_frame& f = h.frame;
        // Computed in 64 bits, so widths and heights up to 65535 with four components cannot
        // overflow.
        const std::uint64_t count = std::uint64_t{f.width} * f.height * f.components;
        // The min keeps the subtraction from wrapping if scan_at lies past the end.
        const std::uint64_t data_size = jpeg.size() - std::min<std::uint64_t>(h.scan_at, jpeg.size());
        // Every sample takes at least one bit of the scan.
        if (count > lossless_sample_cap) {
            fail("frame too large");
            return std::nullopt;
        }
        if (count > data_size * 8) {
            fail("scan data cut short");
            return std::nullopt;
        }
        h.frame.samples.resize(count);
        // decode_scan fills h.frame.samples, which is then moved out as the result.
        if (!decode_scan(jpeg.subspan(h.scan_at), h, h.frame.samples)) return std::nullopt;
        return std::move(h.frame);
    } catch (const std::bad_alloc&) {
        fail("out of memory");
        return std::nullopt;
    }
}

bool decode_cr2_lossless(std::span<const std::uint8_t> jpeg, const cr2_slices& slices,
                         cr2_record& record) {
    std::optional<lossless_frame> frame = decode_lossless_jpeg(jpeg);
    if (!frame) return false;
    const std::uint64_t total = frame->samples.size();
    const std::uint64_t line = std::uint64_t{frame->width} * frame->components;
    // Any nonzero slice field turns slicing on; all zero keeps the frame's lines as the sensor
    // rows.
    const bool sliced = slices.count != 0 || slices.width != 0 || slices.last_width != 0;
    const std::uint64_t sensor_width =
        sliced ? std::uint64_t{slices.count} * slices.width + slices.last_width : line;
    if (sensor_width == 0 || sensor_width > 0x7FFFFFFF || total % sensor_width != 0 ||
        (sliced && (slices.last_width == 0 || (slices.count != 0 && slices.width == 0))))
        return fail("slices do not fit the frame");
    const std::uint64_t sensor_height = total / sensor_width;
    if (sensor_height > 0x7FFFFFFF) return fail("slices do not fit the frame");

    std::vector<std::uint16_t> sensor;
    // Without slices the frame's samples are already in row order and are moved rather than
    // copied.
    if (!sliced) {
        sensor = std::move(frame->samples);
    } else {
        try {
            sensor.resize(total);
        } catch (const std::bad_alloc&) {
            return fail("out of memory");
        }
        const std::uint16_t* from = frame->samples.data();
        // The frame holds each slice whole, all its rows in turn, before the next. from walks the
        // frame in that order while each row goes to the slice's column offset, and k == count is
        // the last slice, of last_width.
        for (std::uint64_t k = 0; k <= slices.count; ++k) {
            const std::uint64_t column = k * slices.width;
            const std::uint64_t width = k < slices.count ? slices.width : slices.last_width;
            for (std::uint64_t y = 0; y < sensor_height; ++y, from += width)
                std::copy(from, from + width, sensor.data() + y * sensor_width + column);
        }
    }
    // The record is changed only here, after every check and copy has succeeded, so a failure
    // leaves it as it was.
    record.raw_width = static_cast<std::int32_t>(sensor_width);
    record.raw_height = static_cast<std::int32_t>(sensor_height);
    record.precision = static_cast<std::uint16_t>(frame->precision);
    record.component_count = static_cast<std::int32_t>(frame->components);
    record.data_kind = cr2_sensor16;
    record.sensor_samples = std::move(sensor);
    record.rgb_samples.clear();
    return true;
}

}  // namespace pix::cr2
