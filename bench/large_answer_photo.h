// A 24-megapixel camera-like JPEG whose resized image at full size ("/resized_image" of 6000) is
// at least a chosen number of bytes, for server_bench's downloads that fill the total of the
// answers held: the photo of bench_photos.h with a grain on every pixel, made stronger until the
// server's answer is that large.
#pragma once

#include <cstddef>
#include <string>

#include "bench/bench_photos.h"
#include "bench/screen_sized_photo.h"
#include "server/source/image_answer.h"

namespace bench {

// The size the downloads ask: as wide as the photo, so the answer is the whole photo again.
constexpr int large_answer_size = 6000;

// Writes the JPEG to `path`; the size of its resized image, 0 when it could not be made.
inline std::size_t write_large_answer_jpeg(const std::string& path, std::size_t answer_bytes) {
    std::size_t answer_size = 0;
    for (int amplitude : {16, 24, 32, 48, 64, 96, 127}) {
        pix::bitmap photo = make_photo(6000, 4000);
        add_grain(photo, amplitude, 1);
        const bytes jpeg = camera_jpeg(photo, 90.0f);
        if (jpeg.empty() || !write_file(path, jpeg)) return 0;
        pix::data answer;
        osb::make_jpeg_answer(large_answer_size, path, answer);
        answer_size = answer.length();
        if (answer_size >= answer_bytes) break;
    }
    return answer_size;
}

}  // namespace bench
