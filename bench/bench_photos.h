// Camera-like test photos for the benchmarks: a photo-like image (smooth light, shapes and
// sensor-like noise, so it compresses about as a camera JPEG does), its JPEG encoding, and the
// Exif APP1 segment with a thumbnail that cameras write.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/jpeg/jpeg_encode.h"
#include "imaging/resample.h"

namespace bench {

using bytes = std::vector<std::uint8_t>;

// A photo-like image of that size; without the fine pattern in its green it is the photo of the
// metadata read bench, whose files keep their size.
inline pix::bitmap make_photo(int width, int height, bool fine_pattern = true) {
    pix::bitmap image;
    if (!image.layout(pix::pixel_rgb8, width, height)) throw std::bad_alloc();
    std::uint32_t state = 2463534242u;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.row(y);
        for (int x = 0; x < width; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            int noise = static_cast<int>(state & 7) - 4;
            int band = ((x / 97) ^ (y / 61)) & 3;
            int r = 60 + x * 120 / width + band * 18 + noise;
            int g = 80 + y * 100 / height + (fine_pattern ? ((x * y) >> 14 & 31) : 0) + noise;
            int b = 150 - x * 80 / width + band * 9 + noise;
            row[3 * x] = static_cast<std::uint8_t>(std::clamp(r, 0, 255));
            row[3 * x + 1] = static_cast<std::uint8_t>(std::clamp(g, 0, 255));
            row[3 * x + 2] = static_cast<std::uint8_t>(std::clamp(b, 0, 255));
        }
    }
    return image;
}

inline bytes encode(const pix::bitmap& image, float quality) {
    pix::write_image_options options;
    options.quality = quality;
    pix::data out;
    if (!pix::encode_jpeg_memory(image, options, out))
        throw std::runtime_error("bench photo: the encoder refused it");
    return bytes(out.bytes(), out.bytes() + out.length());
}

inline void put16(bytes& b, unsigned v) {
    b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
}
inline void put32(bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// The JPEG with an Exif APP1 after its JFIF segment, as cameras write it:
// IFD0 with the orientation, IFD1 with the thumbnail's offset and length.
inline bytes with_exif_thumbnail(const bytes& jpeg, const bytes& thumbnail) {
    bytes tiff{'I', 'I'};
    put16(tiff, 42);
    put32(tiff, 8);
    put16(tiff, 1);  // IFD0: orientation 1
    put16(tiff, 274);
    put16(tiff, 3);
    put32(tiff, 1);
    put32(tiff, 1);
    put32(tiff, 26);  // IFD1 follows
    put16(tiff, 2);
    put16(tiff, 513);
    put16(tiff, 4);
    put32(tiff, 1);
    put32(tiff, 26 + 2 + 24 + 4);
    put16(tiff, 514);
    put16(tiff, 4);
    put32(tiff, 1);
    put32(tiff, static_cast<std::uint32_t>(thumbnail.size()));
    put32(tiff, 0);
    tiff.insert(tiff.end(), thumbnail.begin(), thumbnail.end());
    std::size_t length = 2 + 6 + tiff.size();
    bytes segment{0xFF, 0xE1, std::uint8_t(length >> 8), std::uint8_t(length), 'E', 'x', 'i', 'f',
                  0,    0};
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    std::size_t after_app0 = 4 + (std::size_t(jpeg[4]) << 8 | jpeg[5]);
    bytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(after_app0));
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(after_app0), jpeg.end());
    return out;
}

// A JPEG of the photo at the quality with a 160 x 120 Exif thumbnail; empty when encoding fails.
inline bytes camera_jpeg(const pix::bitmap& photo, float quality) {
    bytes plain = encode(photo, quality);
    pix::bitmap small;
    if (plain.empty() || !small.layout(pix::pixel_rgb8, 160, 120)) return {};
    pix::resample_bilinear(photo, 0, 0, photo.width(), photo.height(), small, 0, 0, 160, 120);
    return with_exif_thumbnail(plain, encode(small, 90.0f));
}

// Writes the bytes to the file; false when that fails.
inline bool write_file(const std::string& path, const bytes& content) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(content.data()),
               static_cast<std::streamsize>(content.size()));
    return static_cast<bool>(file);
}

}  // namespace bench
