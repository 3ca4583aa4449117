// Small bitmap helpers the imaging tests share: a bitmap of one repeated byte, a bitmap's
// bytes for comparison, and the pixel types the resamplers read and write.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/bitmap.h"

namespace pix::test {

// A w x h bitmap of type t whose every byte is `byte`.
inline pix::bitmap filled(pix::pixel_type t, int w, int h, std::uint8_t byte) {
    pix::bitmap b;
    EXPECT_TRUE(b.layout(t, w, h));
    std::memset(b.pixels(), byte, b.total_bytes());
    return b;
}

// Every byte of the bitmap's pixels, rows after each other.
inline std::vector<std::uint8_t> bytes_of(const pix::bitmap& b) {
    return {b.pixels(), b.pixels() + b.total_bytes()};
}

// The source and destination types of the bilinear, box and turned resamplers.
inline constexpr pix::pixel_type resampled_types[] = {pix::pixel_rgb8, pix::pixel_rgba8,
                                                      pix::pixel_rgb16, pix::pixel_rgbf};

}  // namespace pix::test
