// Test helpers for the JPEG tests: a temporary folder, RGB test images,
// JPEG bytes made by our encoder, and Exif APP1 blocks spliced in by hand.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/jpeg/jpeg_encode.h"
#include "imaging/jpeg/jpeg_library.h"

namespace pix::test {

using bytes = std::vector<std::uint8_t>;

class temp_folder {
  public:
    temp_folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "jpeg-XXXXXX").string();
        if (char* made = mkdtemp(pattern.data())) path_ = made;
    }
    ~temp_folder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;

    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    std::string write(const std::string& name, std::span<const std::uint8_t> content) const {
        std::string full = *this / name;
        std::ofstream out(full, std::ios::binary);
        out.write(reinterpret_cast<const char*>(content.data()),
                  static_cast<std::streamsize>(content.size()));
        return full;
    }

  private:
    std::string path_;
};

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
    b.layout(pixel_rgb8, width, height);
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
    b.layout(pixel_rgb8, width, height);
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

// A JPEG made by the library directly, for what our encoder never writes
// (progressive scans, other colour spaces): one sample per byte of a pixel.
inline bytes library_jpeg(const bitmap& image, J_COLOR_SPACE space, bool progressive) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long length = 0;
    jpeg_mem_dest(&cinfo, &out, &length);
    cinfo.image_width = static_cast<JDIMENSION>(image.width());
    cinfo.image_height = static_cast<JDIMENSION>(image.height());
    cinfo.input_components = image.bytes_per_pixel();
    cinfo.in_color_space = space;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.row(static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    bytes result(out, out + length);
    std::free(out);
    return result;
}

// Little builder of Exif payloads ("Exif" 0 0 and a TIFF structure).
class exif_builder {
  public:
    explicit exif_builder(bool big_endian) : big_(big_endian) {
        for (char c : std::string("Exif", 4)) out_.push_back(static_cast<std::uint8_t>(c));
        out_.insert(out_.end(), {0, 0});
        out_.push_back(big_ ? 'M' : 'I');
        out_.push_back(big_ ? 'M' : 'I');
        u16(42);
        u32(8);
    }
    // Offsets inside the TIFF structure.
    std::size_t here() const { return out_.size() - 6; }
    void u16(std::uint32_t v) {
        if (big_)
            out_.insert(out_.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
        else
            out_.insert(out_.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
    }
    void u32(std::uint32_t v) {
        if (big_) {
            u16(v >> 16);
            u16(v & 0xFFFF);
        } else {
            u16(v & 0xFFFF);
            u16(v >> 16);
        }
    }
    // One directory entry with a 32-bit value field (or a SHORT in its first half).
    void entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        u16(tag);
        u16(type);
        u32(count);
        if (type == 3 && count == 1) {
            u16(value);
            u16(0);
        } else
            u32(value);
    }
    void raw(std::span<const std::uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }
    void patch32(std::size_t tiff_offset, std::uint32_t v) {
        std::size_t at = tiff_offset + 6;
        std::uint8_t b[4];
        if (big_) {
            b[0] = v >> 24;
            b[1] = v >> 16;
            b[2] = v >> 8;
            b[3] = v;
        } else {
            b[0] = v;
            b[1] = v >> 8;
            b[2] = v >> 16;
            b[3] = v >> 24;
        }
        std::copy(b, b + 4, out_.begin() + static_cast<std::ptrdiff_t>(at));
    }
    const bytes& payload() const { return out_; }

  private:
    bool big_;
    bytes out_;
};

// Where the thumbnail's 513/514 tags stand.
enum class thumbnail_place { ifd1, exif_directory };

// An Exif payload with an optional Orientation value (the raw 16-bit value)
// and an optional thumbnail.
inline bytes exif_payload(bool big_endian, std::optional<std::uint16_t> orientation,
                          std::span<const std::uint8_t> thumbnail = {},
                          thumbnail_place place = thumbnail_place::ifd1) {
    exif_builder e(big_endian);
    bool with_thumbnail = !thumbnail.empty();
    bool in_sub = with_thumbnail && place == thumbnail_place::exif_directory;
    std::uint16_t count = (orientation ? 1 : 0) + 1 /* a width tag */ + (in_sub ? 1 : 0);
    e.u16(count);
    e.entry(256, 4, 1, 4000);
    if (orientation) e.entry(274, 3, 1, *orientation);
    std::size_t sub_value = 0;
    if (in_sub) {
        sub_value = e.here() + 8;
        e.entry(34665, 4, 1, 0);
    }
    std::size_t next_link = e.here();
    e.u32(0);
    std::size_t offset_value = 0;
    if (with_thumbnail) {
        std::size_t directory = e.here();
        if (in_sub)
            e.patch32(sub_value, static_cast<std::uint32_t>(directory));
        else
            e.patch32(next_link, static_cast<std::uint32_t>(directory));
        e.u16(2);
        offset_value = e.here() + 8;
        e.entry(513, 4, 1, 0);
        e.entry(514, 4, 1, static_cast<std::uint32_t>(thumbnail.size()));
        e.u32(0);
        e.patch32(offset_value, static_cast<std::uint32_t>(e.here()));
        e.raw(thumbnail);
    }
    return e.payload();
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
