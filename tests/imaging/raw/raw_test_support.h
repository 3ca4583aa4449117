// Test helper: DNG fixtures written into a temporary folder.
#pragma once

#include <string>

#include "imaging/raw/dng_fixtures.h"
#include "imaging/raw/raw_arguments.h"
#include "imaging/raw/raw_decoder.h"

namespace pix::test {

inline std::string write_dng(const temp_folder& folder, const std::string& name,
                             const dng_layout& layout = {}) {
    return folder.write(name, make_dng(layout));
}

// The embedded thumbnail through a decoder run with the system's argument
// list, as the raw reader makes it; true when the run reports success.
inline bool decoder_thumbnail(const std::string& path, read_image_options& options) {
    raw_decoder decoder;
    decoder.apply_orientation = options.apply_orientation;
    decoder.options = &options;
    decoder.orientation = &options.orientation;
    decoder.destination = &options.result;
    const auto arguments = raw_thumbnail_arguments(path);
    return decoder.thumbnail_main(static_cast<int>(arguments.size()), arguments.data()) == 0;
}

// The half-size decode through a decoder run with the system's argument list.
inline bool decoder_half_size(const std::string& path, bitmap& out, unsigned& orientation) {
    raw_decoder decoder;
    decoder.orientation = &orientation;
    decoder.destination = &out;
    const auto arguments = raw_decode_arguments(path);
    return decoder.main(static_cast<int>(arguments.size()), arguments.data()) == 0;
}

// Average colour of a rectangle of an RGB 8-bit bitmap.
inline rgb average(const bitmap& b, int x0, int y0, int w, int h) {
    long sum[3] = {0, 0, 0};
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
            for (int c = 0; c < 3; ++c) sum[c] += b.row(y)[3 * x + c];
        }
    }
    const long n = static_cast<long>(w) * h;
    return {static_cast<int>(sum[0] / n), static_cast<int>(sum[1] / n),
            static_cast<int>(sum[2] / n)};
}

}  // namespace pix::test
