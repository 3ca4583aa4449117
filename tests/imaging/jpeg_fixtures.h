// Test helpers for the JPEG tests: a temporary folder, RGB test images,
// JPEG bytes made by our encoder, and Exif APP1 blocks (TIFF structures from the
// TIFF builder) spliced in by hand.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/jpeg/jpeg_encode.h"
#include "imaging/jpeg/jpeg_library.h"
#include "imaging/tiff_builder.h"
#include "tests/common/library_jpeg.h"
#include "tests/common/temp_folder.h"

namespace pix::test {

using bytes = std::vector<std::uint8_t>;

// A temporary folder removed afterwards: tests/common/temp_folder.h.
using osb::test::temp_folder;

inline bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct rgb {
    int r, g, b;
};

// An RGB image of one colour.
inline bitmap solid(int width, int height, rgb colour) {
    bitmap b;
    if (!b.layout(pixel_rgb8, width, height)) throw std::bad_alloc();
    for (std::size_t i = 0; i < b.pixel_count(); ++i) {
        b.pixels()[3 * i] = static_cast<std::uint8_t>(colour.r);
        b.pixels()[3 * i + 1] = static_cast<std::uint8_t>(colour.g);
        b.pixels()[3 * i + 2] = static_cast<std::uint8_t>(colour.b);
    }
    return b;
}

// Four quadrants: top left red, top right green, bottom left blue, bottom right white.
inline const rgb quadrant_colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
inline bitmap quadrants(int width, int height) {
    bitmap b;
    if (!b.layout(pixel_rgb8, width, height)) throw std::bad_alloc();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const rgb& c = quadrant_colours[(y >= height / 2) * 2 + (x >= width / 2)];
            std::uint8_t* p = b.row(y) + 3 * x;
            p[0] = static_cast<std::uint8_t>(c.r);
            p[1] = static_cast<std::uint8_t>(c.g);
            p[2] = static_cast<std::uint8_t>(c.b);
        }
    }
    return b;
}

inline rgb pixel_at(const bitmap& b, int x, int y) {
    const std::uint8_t* p = b.row(y) + 3 * x;
    return {p[0], p[1], p[2]};
}

inline bool near(rgb a, rgb b, int tolerance = 24) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

inline bytes encode(const bitmap& image, float quality = 90.0f) {
    write_image_options options;
    options.quality = quality;
    data out;
    if (!encode_jpeg_memory(image, options, out)) return {};
    return bytes(out.bytes(), out.bytes() + out.length());
}

// Sets the frame size of the first SOF0 marker.
inline bytes with_frame_size(bytes jpeg, int width, int height) {
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = std::uint8_t(height >> 8);
            jpeg[i + 6] = std::uint8_t(height);
            jpeg[i + 7] = std::uint8_t(width >> 8);
            jpeg[i + 8] = std::uint8_t(width);
            break;
        }
    }
    return jpeg;
}

// A JPEG made by the library directly, for what our encoder never writes
// (progressive scans, other colour spaces): one sample per byte of a pixel.
inline bytes library_jpeg(const bitmap& image, J_COLOR_SPACE space, bool progressive) {
    library_jpeg_settings settings;
    settings.components = image.bytes_per_pixel();
    settings.input = space;
    settings.progressive = progressive;
    return library_jpeg_rows(image.width(), image.height(), settings,
                             [&image](int y) { return image.row(y); });
}

// A four-component JPEG of the C, M, Y, K samples of `ink` (four bytes a
// pixel, stored as they are), kept as CMYK or turned into YCCK by the
// library, without the Adobe marker: splice one in with adobe_segment.
inline bytes ink_jpeg(const bitmap& ink, J_COLOR_SPACE stored) {
    library_jpeg_settings settings;
    settings.components = 4;
    settings.input = JCS_CMYK;
    settings.stored = stored;
    settings.adobe_marker = false;
    settings.quality = 95;
    return library_jpeg_rows(ink.width(), ink.height(), settings,
                             [&ink](int y) { return ink.row(y); });
}

// The payload of Adobe's APP14 segment: "Adobe", version 100, two flag
// words, and the transform byte (0: CMYK or RGB as stored, 1: YCbCr, 2: YCCK).
inline bytes adobe_payload(std::uint8_t transform) {
    return {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, transform};
}

// A baseline JPEG file written row by row (no whole image in memory): four
// quadrants of quadrant_colours, quality 75, 4:2:0. False when it failed.
inline bool write_quadrants_jpeg(const std::string& path, int width, int height) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 75, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<std::uint8_t> top(std::size_t(width) * 3), bottom(top.size());
    for (int x = 0; x < width; ++x) {
        const rgb& t = quadrant_colours[x >= width / 2];
        const rgb& b = quadrant_colours[2 + (x >= width / 2)];
        for (int c = 0; c < 3; ++c) {
            top[3 * std::size_t(x) + c] = static_cast<std::uint8_t>((&t.r)[c]);
            bottom[3 * std::size_t(x) + c] = static_cast<std::uint8_t>((&b.r)[c]);
        }
    }
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = (cinfo.next_scanline < JDIMENSION(height / 2) ? top : bottom).data();
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(file) == 0;
}

// Lowers the decode pixel cap for one scope.
class scoped_decode_cap {
  public:
    explicit scoped_decode_cap(std::int64_t pixels) : previous_(set_decode_pixel_cap(pixels)) {}
    ~scoped_decode_cap() { set_decode_pixel_cap(previous_); }
    scoped_decode_cap(const scoped_decode_cap&) = delete;
    scoped_decode_cap& operator=(const scoped_decode_cap&) = delete;

  private:
    std::int64_t previous_;
};

// An Exif payload: "Exif" 0 0 and the TIFF structure.
inline bytes exif_block(const tiff_builder& tiff) {
    bytes out{'E', 'x', 'i', 'f', 0, 0};
    const bytes body = tiff.build();
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Where the thumbnail's 513/514 tags stand.
enum class thumbnail_place { ifd1, exif_directory };

// An Exif payload with a width tag, an optional Orientation value (the raw 16-bit value)
// and an optional thumbnail, which ends the payload.
inline bytes exif_payload(bool big_endian, std::optional<std::uint16_t> orientation,
                          std::span<const std::uint8_t> thumbnail = {},
                          thumbnail_place place = thumbnail_place::ifd1) {
    tiff_builder tiff(big_endian);
    const int ifd0 = tiff.add_directory();
    tiff.longs(ifd0, 256, {4000});
    if (orientation) tiff.shorts(ifd0, 274, {*orientation});
    if (thumbnail.empty()) return exif_block(tiff);
    const int directory = tiff.add_directory();
    if (place == thumbnail_place::exif_directory)
        tiff.directory_offset(ifd0, 34665, directory);
    else
        tiff.chain(ifd0, directory);
    tiff.blob_offset(directory, 513, tiff.add_blob(bytes(thumbnail.begin(), thumbnail.end())));
    tiff.longs(directory, 514, {static_cast<std::uint32_t>(thumbnail.size())});
    bytes payload = exif_block(tiff);
    if (thumbnail.size() % 2) payload.pop_back();  // the builder's pad after an odd blob
    return payload;
}

// Inserts a marker segment after the start-of-image marker, or after the
// JFIF APP0 segment that our encoder writes first.
inline bytes splice_segment(const bytes& jpeg, std::uint8_t marker,
                            std::span<const std::uint8_t> payload, bool after_app0 = false) {
    std::size_t at = 2;
    if (after_app0 && jpeg.size() > 6 && jpeg[2] == 0xFF && jpeg[3] == 0xE0)
        at = 4 + (std::size_t(jpeg[4]) << 8 | jpeg[5]);
    bytes segment{0xFF, marker, std::uint8_t((payload.size() + 2) >> 8),
                  std::uint8_t((payload.size() + 2) & 0xFF)};
    segment.insert(segment.end(), payload.begin(), payload.end());
    bytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(at));
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
    return out;
}

inline bytes with_exif(const bytes& jpeg, const bytes& payload, bool after_app0 = false) {
    return splice_segment(jpeg, 0xE1, payload, after_app0);
}

}  // namespace pix::test
