// Test helper: small DNG files made at test time (a CFA or monochrome raw in a
// sub-directory, an optional 8-bit RGB or JPEG thumbnail in the first
// directory, Exif camera values), which LibRaw decodes; also a raw declared in
// tiles that the file does not hold, and entries of a test's own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/jpeg_fixtures.h"
#include "imaging/tiff_builder.h"

namespace pix::test {

enum class dng_thumbnail { none, rgb8, jpeg };

struct dng_layout {
    int width = 32;  // raw size; LibRaw wants at least 22 x 22
    int height = 24;
    unsigned orientation = 1;  // 0: no orientation tag
    bool monochrome = false;
    dng_thumbnail thumbnail = dng_thumbnail::rgb8;
    int thumb_width = 16;
    int thumb_height = 12;
    int thumb_compression = -1;          // the thumbnail's Compression tag; -1: its kind's own
    std::uint32_t thumb_byte_count = 0;  // its StripByteCounts; 0: its real length
    int thumb_strips = 1;  // an 8-bit RGB thumbnail's strips (rows split evenly, the last shorter)
    std::string make = "Kestrel";
    std::string model = "Test One";
    std::string date = "2014:06:01 14:03:27";  // DateTimeOriginal; empty: none
    std::string ifd0_date = "";                // DateTime of the first directory
    std::pair<std::int64_t, std::int64_t> exposure{1, 250};
    std::pair<std::int64_t, std::int64_t> fnumber{56, 10};
    std::pair<std::int64_t, std::int64_t> focal{357, 10};
    int iso = 200;
    // Raw samples run from `low` at the left to `high` at the right (12-bit).
    std::uint16_t low = 300;
    std::uint16_t high = 3600;
    // At most this many bytes of raw samples are written (the directory still
    // declares the full size).
    std::size_t raw_bytes_limit = SIZE_MAX;
    // When not empty: the raw is this lossless JPEG stream (compression 7) of samples with
    // `lossless_bits` bits, in place of the ramp.
    std::vector<std::uint8_t> lossless_raw = {};
    int lossless_bits = 16;
    // When above 0: the raw is declared as lossless JPEG tiles of tile_size x tile_size whose
    // offsets all lie past the file's end, so the file holds none of its samples.
    int tile_size = 0;
    // When set: called last with the builder and the first and the raw directory, to add
    // entries and blobs of a test's own (its blobs come after all others).
    std::function<void(tiff_builder&, int, int)> extra_entries = {};
};

// The thumbnail's pixels: red above, blue below, so turns can be seen.
inline bitmap dng_thumbnail_image(int w, int h) {
    bitmap b;
    if (!b.layout(pixel_rgb8, w, h)) throw std::bad_alloc();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = b.row(y) + 3 * x;
            const bool top = y < h / 2;
            p[0] = top ? 220 : 20;
            p[1] = 40;
            p[2] = top ? 20 : 220;
        }
    }
    return b;
}

// A camera-sized layout: 6000 x 4000 raw samples and a 160 x 120 JPEG preview.
inline dng_layout camera_sized_layout() {
    dng_layout layout;
    layout.width = 6000;
    layout.height = 4000;
    layout.thumbnail = dng_thumbnail::jpeg;
    layout.thumb_width = 160;
    layout.thumb_height = 120;
    return layout;
}

inline bytes make_dng(const dng_layout& s) {
    tiff_builder t;
    const int ifd0 = t.add_directory();
    const int raw = t.add_directory();
    const int exif = t.add_directory();

    // First directory: thumbnail and camera description.
    if (s.thumbnail != dng_thumbnail::none) {
        const bitmap thumb = dng_thumbnail_image(s.thumb_width, s.thumb_height);
        t.longs(ifd0, 254, {1});
        t.longs(ifd0, 256, {static_cast<std::uint32_t>(s.thumb_width)});
        t.longs(ifd0, 257, {static_cast<std::uint32_t>(s.thumb_height)});
        t.shorts(ifd0, 258, {8, 8, 8});
        t.shorts(ifd0, 277, {3});
        const bool jpeg = s.thumbnail == dng_thumbnail::jpeg;
        const int blob = t.add_blob(
            jpeg ? encode(thumb)
                 : std::vector<std::uint8_t>(thumb.pixels(), thumb.pixels() + thumb.total_bytes()));
        const int compression = s.thumb_compression >= 0 ? s.thumb_compression : jpeg ? 7 : 1;
        t.shorts(ifd0, 259, {static_cast<std::uint32_t>(compression)});
        t.shorts(ifd0, 262, {jpeg ? 6u : 2u});
        const int strips = jpeg ? 1 : std::max(1, s.thumb_strips);
        const auto rows = static_cast<std::uint32_t>((s.thumb_height + strips - 1) / strips);
        t.longs(ifd0, 278, {rows});
        if (strips == 1) {
            t.blob_offset(ifd0, 273, blob);
            t.longs(ifd0, 279,
                    {s.thumb_byte_count != 0 ? s.thumb_byte_count
                                             : static_cast<std::uint32_t>(t.blob_size(blob))});
        } else {
            const auto row_bytes = static_cast<std::uint32_t>(thumb.row_bytes());
            const auto all = static_cast<std::uint32_t>(thumb.total_bytes());
            std::vector<std::uint32_t> offsets, counts;
            for (std::uint32_t at = 0; at < all; at += rows * row_bytes) {
                offsets.push_back(at);
                counts.push_back(std::min(rows * row_bytes, all - at));
            }
            t.blob_offsets(ifd0, 273, blob, offsets);
            t.longs(ifd0, 279, counts);
        }
    }
    if (!s.make.empty()) t.ascii(ifd0, 271, s.make);
    if (!s.model.empty()) t.ascii(ifd0, 272, s.model);
    if (s.orientation != 0) t.shorts(ifd0, 274, {s.orientation});
    if (!s.ifd0_date.empty()) t.ascii(ifd0, 306, s.ifd0_date);
    t.directory_offset(ifd0, 330, raw);
    t.directory_offset(ifd0, 34665, exif);
    t.bytes(ifd0, 50706, {1, 4, 0, 0});
    t.ascii(ifd0, 50708, s.make + " " + s.model);
    if (!s.monochrome) {
        t.rationals(ifd0, 50721,
                    {{1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}}, true);
        t.rationals(ifd0, 50728, {{1, 2}, {1, 1}, {2, 3}});
        t.shorts(ifd0, 50778, {21});
    }

    // The raw: 16-bit samples, a horizontal ramp; CFA channels differ a little.
    std::vector<std::uint8_t> samples;
    const std::size_t wanted =
        std::min(static_cast<std::size_t>(s.width) * s.height * 2, s.raw_bytes_limit);
    samples.reserve(wanted);
    for (int y = 0; y < s.height && samples.size() < wanted; ++y) {
        for (int x = 0; x < s.width && samples.size() < wanted; ++x) {
            const int ramp = s.low + (s.high - s.low) * x / std::max(1, s.width - 1);
            const int channel = s.monochrome ? 1 : ((y & 1) * 2 + (x & 1));  // R G / G B
            const int v =
                std::clamp(ramp - (channel == 3 ? 150 : 0) + (channel == 0 ? 100 : 0), 0, 4095);
            t.put16(samples, static_cast<std::uint32_t>(v));
        }
    }
    const bool tiled = s.tile_size > 0;
    const bool lossless = !s.lossless_raw.empty() || tiled;
    t.longs(raw, 254, {0});
    t.longs(raw, 256, {static_cast<std::uint32_t>(s.width)});
    t.longs(raw, 257, {static_cast<std::uint32_t>(s.height)});
    t.shorts(raw, 258, {lossless ? static_cast<std::uint32_t>(s.lossless_bits) : 16u});
    t.shorts(raw, 259, {lossless ? 7u : 1u});
    t.shorts(raw, 262, {s.monochrome ? 34892u : 32803u});
    t.shorts(raw, 277, {1});
    if (tiled) {
        const auto side = static_cast<std::uint32_t>(s.tile_size);
        const std::uint32_t across = (static_cast<std::uint32_t>(s.width) + side - 1) / side;
        const std::uint32_t down = (static_cast<std::uint32_t>(s.height) + side - 1) / side;
        std::vector<std::uint32_t> offsets, counts;
        for (std::uint32_t i = 0; i < across * down; ++i) {
            offsets.push_back(0x7FFF0000u + i * 256);  // far past the end of a small file
            counts.push_back(256);
        }
        t.longs(raw, 322, {side});
        t.longs(raw, 323, {side});
        t.longs(raw, 324, offsets);
        t.longs(raw, 325, counts);
    } else {
        const int raw_blob = t.add_blob(lossless ? s.lossless_raw : std::move(samples));
        t.blob_offset(raw, 273, raw_blob);
        t.longs(raw, 278, {static_cast<std::uint32_t>(s.height)});
        t.longs(raw, 279, {static_cast<std::uint32_t>(t.blob_size(raw_blob))});
    }
    if (!s.monochrome) {
        t.shorts(raw, 33421, {2, 2});
        t.bytes(raw, 33422, {0, 1, 1, 2});
    }
    t.longs(raw, 50717, {4095});

    // Exif values.
    t.rationals(exif, 33434, {s.exposure});
    t.rationals(exif, 33437, {s.fnumber});
    t.shorts(exif, 34855, {static_cast<std::uint32_t>(s.iso)});
    if (!s.date.empty()) t.ascii(exif, 36867, s.date);
    t.rationals(exif, 37386, {s.focal});
    if (s.extra_entries) s.extra_entries(t, ifd0, raw);
    return t.build();
}

}  // namespace pix::test
