// Files for the image road's harder cases: a CMYK JPEG as Photoshop writes it
// (inverted inks under Adobe's APP14 marker) and a huge flat PNG written row by
// row (like a scanned diagram or a panorama's mask: small on disk, vast in pixels).
#pragma once

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_photos.h"
#include "tests/common/library_jpeg.h"

namespace bench {

// The photo as inverted CMYK (255 - ink; black is 255 less the brightest
// colour) in a JPEG with Adobe's marker, every ink at full resolution.
inline bytes cmyk_jpeg(const pix::bitmap& photo, int quality) {
    pix::test::library_jpeg_settings settings;  // keeps Adobe's marker
    settings.components = 4;
    settings.input = JCS_CMYK;
    settings.quality = quality;
    std::vector<std::uint8_t> row(std::size_t(photo.width()) * 4);
    return pix::test::library_jpeg_rows(
        photo.width(), photo.height(), settings, [&photo, &row](int y) {
            const std::uint8_t* rgb = photo.row(y);
            for (int x = 0; x < photo.width(); ++x, rgb += 3) {
                const int light = std::max({rgb[0], rgb[1], rgb[2]});
                std::uint8_t* ink = row.data() + 4 * std::size_t(x);
                for (int c = 0; c < 3; ++c)  // inverted ink: the colour's share of the light
                    ink[c] = static_cast<std::uint8_t>(light == 0 ? 255 : rgb[c] * 255 / light);
                ink[3] = static_cast<std::uint8_t>(light);
            }
            return static_cast<const std::uint8_t*>(row.data());
        });
}

// Guarded: writes a width x height RGB PNG of four flat quadrants, row by row.
inline bool write_flat_png_rows(std::FILE* file, int width, int height, png_bytep top,
                                png_bytep bottom) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, y < height / 2 ? top : bottom);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

inline bool write_flat_png(const std::string& path, int width, int height) {
    std::vector<std::uint8_t> top(std::size_t(width) * 3), bottom(top.size());
    const std::uint8_t colours[4][3] = {{200, 40, 40}, {40, 160, 60}, {30, 60, 190}, {230, 230, 220}};
    for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c) {
            top[3 * std::size_t(x) + c] = colours[x >= width / 2][c];
            bottom[3 * std::size_t(x) + c] = colours[2 + (x >= width / 2)][c];
        }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = write_flat_png_rows(file, width, height, top.data(), bottom.data());
    return std::fclose(file) == 0 && written;
}

}  // namespace bench
