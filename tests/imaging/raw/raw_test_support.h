// Test helper: DNG fixtures written into a temporary folder.
#pragma once

#include <string>

#include "imaging/raw/dng_fixtures.h"

namespace pix::test {

inline std::string write_dng(const temp_folder& folder, const std::string& name,
                             const dng_layout& layout = {}) {
    return folder.write(name, make_dng(layout));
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
