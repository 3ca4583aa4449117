// Test helper: writes lossless JPEG streams (start of frame 3) of given samples, coded with
// the project's bit writer and Huffman encoder tables, so that the decoder is checked against
// known values; also random data and tables for round trips.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/mem_stream.h"
#include "imaging/cr2/cr2_bits.h"
#include "imaging/cr2/cr2_huffman.h"
#include "imaging/tiff_builder.h"

namespace pix::test {

// A table of the 17 difference sizes 0 to 16, with codes of 3 to 9 bits; the all-ones code
// is left free.
inline cr2::dht_table difference_table() {
    cr2::dht_table t;
    t.counts = {0, 0, 6, 2, 2, 2, 2, 2, 1, 0, 0, 0, 0, 0, 0, 0};
    for (std::uint8_t s = 0; s <= 16; ++s) t.symbols.push_back(s);
    return t;
}

struct lossless_spec {
    int precision = 12;
    std::uint32_t width = 4;   // samples per line of each component
    std::uint32_t height = 2;
    std::uint32_t components = 2;
    int predictor = 1;
    int point_transform = 0;
    std::vector<std::uint16_t> samples = {};  // height x width x components; stored >> point_transform
    cr2::dht_table table = difference_table();
};

inline void put16be(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// The DHT segment body of one table: class and id, counts, symbols.
inline std::vector<std::uint8_t> dht_body(const cr2::dht_table& t) {
    std::vector<std::uint8_t> b{static_cast<std::uint8_t>(t.table_class << 4 | t.id)};
    b.insert(b.end(), t.counts.begin(), t.counts.end());
    b.insert(b.end(), t.symbols.begin(), t.symbols.end());
    return b;
}

inline void segment(std::vector<std::uint8_t>& out, std::uint8_t marker,
                    const std::vector<std::uint8_t>& body) {
    out.push_back(0xFF);
    out.push_back(marker);
    put16be(out, static_cast<std::uint32_t>(body.size() + 2));
    out.insert(out.end(), body.begin(), body.end());
}

// The writer only fails on a full output, which a builder's growable buffer never is.
inline void put_or_throw(cr2::raw_bits_writer& w, std::uint32_t value, int n) {
    if (!w.put(value, n)) throw std::runtime_error("lossless builder: a write failed");
}

// The difference's size and its extra bits, as the lossless coding writes them.
inline void code_difference(cr2::raw_bits_writer& w, const cr2::huffman_coder& coder,
                            std::int32_t d) {
    d &= 0xFFFF;
    if (d >= 32768) d -= 65536;
    if (d == -32768) {
        put_or_throw(w, coder.code[16], coder.length[16]);
        return;
    }
    const std::uint32_t magnitude = static_cast<std::uint32_t>(d < 0 ? -d : d);
    int size = 0;
    while ((magnitude >> size) != 0) ++size;
    put_or_throw(w, coder.code[size], coder.length[size]);
    if (size > 0) put_or_throw(w, static_cast<std::uint32_t>(d < 0 ? d - 1 : d), size);
}

// The scan data alone (the entropy-coded bytes and the closing end-of-image marker).
inline std::vector<std::uint8_t> lossless_scan(const lossless_spec& s) {
    const std::optional<cr2::huffman_coder> coder = cr2::MakeCoderTables(s.table);
    osb::mem_stream out;
    out.open();
    cr2::raw_bits_writer w(out, 64);
    const std::size_t n = s.components;
    const std::size_t line = std::size_t{s.width} * n;
    auto at = [&](std::size_t y, std::size_t i) -> std::int32_t {
        return s.samples[y * line + i] >> s.point_transform;
    };
    for (std::size_t y = 0; y < s.height; ++y) {
        for (std::size_t i = 0; i < line; ++i) {
            std::int32_t p = 0;
            if (y == 0) {
                p = i < n ? 1 << (s.precision - s.point_transform - 1) : at(y, i - n);
            } else if (i < n) {
                p = at(y - 1, i);
            } else {
                const std::int32_t a = at(y, i - n), b = at(y - 1, i), c = at(y - 1, i - n);
                switch (s.predictor) {
                    case 1: p = a; break;
                    case 2: p = b; break;
                    case 3: p = c; break;
                    case 4: p = a + b - c; break;
                    case 5: p = a + ((b - c) >> 1); break;
                    case 6: p = b + ((a - c) >> 1); break;
                    default: p = (a + b) >> 1; break;
                }
            }
            code_difference(w, *coder, at(y, i) - p);
        }
    }
    w.finish();
    const std::span<const char> c = out.contents();
    return {c.begin(), c.end()};
}

// A whole stream: start of image, table, frame, scan header and data.
inline std::vector<std::uint8_t> lossless_jpeg(const lossless_spec& s) {
    std::vector<std::uint8_t> out{0xFF, 0xD8};
    segment(out, 0xC4, dht_body(s.table));
    std::vector<std::uint8_t> frame{static_cast<std::uint8_t>(s.precision)};
    put16be(frame, s.height);
    put16be(frame, s.width);
    frame.push_back(static_cast<std::uint8_t>(s.components));
    for (std::uint32_t k = 0; k < s.components; ++k) {
        frame.push_back(static_cast<std::uint8_t>(k + 1));
        frame.push_back(0x11);
        frame.push_back(0);
    }
    segment(out, 0xC3, frame);
    std::vector<std::uint8_t> scan{static_cast<std::uint8_t>(s.components)};
    for (std::uint32_t k = 0; k < s.components; ++k) {
        scan.push_back(static_cast<std::uint8_t>(k + 1));
        scan.push_back(static_cast<std::uint8_t>(s.table.id << 4));
    }
    scan.push_back(static_cast<std::uint8_t>(s.predictor));
    scan.push_back(0);
    scan.push_back(static_cast<std::uint8_t>(s.point_transform));
    segment(out, 0xDA, scan);
    const std::vector<std::uint8_t> data = lossless_scan(s);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Samples of the given precision: smooth ramps with noise, as a sensor gives.
inline std::vector<std::uint16_t> sensor_like(std::uint32_t count, int precision,
                                              std::uint32_t seed) {
    std::mt19937 random(seed);
    const std::int32_t top = (1 << precision) - 1;
    std::vector<std::uint16_t> v(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int32_t base = static_cast<std::int32_t>((i * 37u) % static_cast<std::uint32_t>(top + 1));
        const std::int32_t noise = static_cast<std::int32_t>(random() % 64) - 32;
        v[i] = static_cast<std::uint16_t>(std::clamp(base + noise, 0, top));
    }
    return v;
}

// A CR2-like file: IFD0 with the camera's make and model and the picture's size, IFD1 and IFD2
// without data, and IFD3 holding the sensor data as a lossless stream in one strip, its slices
// in the Canon tag 0xC640 when `slices` is not all zero.
struct lossless_cr2_layout {
    std::string model = "Canon EOS 20D";
    std::uint32_t picture_width = 3504, picture_height = 2336;
    std::vector<std::uint8_t> stream;
    std::array<std::uint16_t, 3> slices{};
    bool third_directory = true;  // false: IFD3 is missing
    bool broken_slices = false;   // the slices entry as a rational with a zero denominator
};

inline std::vector<std::uint8_t> make_lossless_cr2(const lossless_cr2_layout& l) {
    tiff_builder t;
    const int ifd0 = t.add_directory();
    const int ifd1 = t.add_directory();
    const int ifd2 = t.add_directory();
    t.longs(ifd0, 256, {l.picture_width});
    t.longs(ifd0, 257, {l.picture_height});
    t.ascii(ifd0, 271, "Canon");
    t.ascii(ifd0, 272, l.model);
    t.shorts(ifd0, 274, {1});
    t.chain(ifd0, ifd1);
    t.chain(ifd1, ifd2);
    t.shorts(ifd1, 259, {6});
    t.shorts(ifd2, 259, {1});
    if (l.third_directory) {
        const int ifd3 = t.add_directory();
        t.chain(ifd2, ifd3);
        const int strip = t.add_blob(l.stream);
        t.shorts(ifd3, 259, {6});
        t.blob_offset(ifd3, 273, strip);
        t.longs(ifd3, 279, {static_cast<std::uint32_t>(t.blob_size(strip))});
        if (l.broken_slices) {
            t.rationals(ifd3, 0xC640, {{1, 0}});
        } else if (l.slices != std::array<std::uint16_t, 3>{}) {
            t.shorts(ifd3, 0xC640, {l.slices[0], l.slices[1], l.slices[2]});
        }
    }
    return t.build();
}

}  // namespace pix::test
