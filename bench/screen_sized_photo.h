// A 24-megapixel camera-like JPEG whose screen image has a chosen size, for server_bench's slow
// readers and CPU per answer: the photo of bench_photos.h with a grain of 4 x 4 pixel specks
// (what survives the decode at a quarter of the size that a screen image starts from), made
// stronger until the server's screen image of it is at least that many bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_photos.h"
#include "imaging/bitmap.h"
#include "server/source/image_answer.h"
#include "server/source/server_data_source.h"

namespace bench {

// Adds to every speck x speck square of the photo a brightness from -amplitude to +amplitude.
inline void add_grain(pix::bitmap& photo, int amplitude, int speck = 4) {
    std::uint32_t state = 88675123u;
    const int specks_across = (photo.width() + speck - 1) / speck;
    std::vector<int> specks(static_cast<std::size_t>(specks_across));
    for (int y = 0; y < photo.height(); ++y) {
        if (y % speck == 0) {
            for (int& v : specks) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                v = static_cast<int>(state % static_cast<std::uint32_t>(2 * amplitude + 1)) -
                    amplitude;
            }
        }
        std::uint8_t* row = photo.row(y);
        for (int x = 0; x < photo.width(); ++x) {
            for (int c = 0; c < 3; ++c) {
                std::uint8_t& v = row[3 * x + c];
                v = static_cast<std::uint8_t>(
                    std::clamp(v + specks[std::size_t(x / speck)], 0, 255));
            }
        }
    }
}

// Writes the JPEG to `path`; the size of its screen image, 0 when it could not be made.
inline std::size_t write_screen_sized_jpeg(const std::string& path, std::size_t screen_bytes) {
    std::size_t screen = 0;
    for (int amplitude : {0, 3, 6, 9, 12, 16, 20, 25, 30, 40}) {
        pix::bitmap photo = make_photo(6000, 4000);
        if (amplitude > 0) add_grain(photo, amplitude);
        const bytes jpeg = camera_jpeg(photo, 90.0f);
        if (jpeg.empty() || !write_file(path, jpeg)) return 0;
        pix::data answer;
        osb::make_jpeg_answer(osb::fullscreen_size, path, answer);
        screen = answer.length();
        if (screen >= screen_bytes) break;
    }
    return screen;
}

}  // namespace bench
