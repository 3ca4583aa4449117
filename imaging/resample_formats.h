// The pixel formats the resamplers read and write (normalised R, G, B loads and
// stores fixed at compile time), the dispatch over a supported pair of them, and
// the mirrored pixel index they share.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "imaging/bitmap.h"
#include "imaging/sample.h"

namespace pix::resampling {

// 8-bit samples normalised: i / 255 in single precision.
inline constexpr std::array<float, 256> norm8 = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<float>(i) / 255.0f;
    return t;
}();

// Pixel formats: load the normalised R, G, B of a pixel; store them (alpha
// 255 where the format has one); store white.
struct rgb8 {
    static constexpr pixel_type type = pixel_rgb8;
    static constexpr int bytes = 3;
    static void load(const std::uint8_t* p, float* v) {
        v[0] = norm8[p[0]], v[1] = norm8[p[1]], v[2] = norm8[p[2]];
    }
    static void store(std::uint8_t* q, const float* v) {
        q[0] = sample::to8(v[0]), q[1] = sample::to8(v[1]), q[2] = sample::to8(v[2]);
    }
    static void store_white(std::uint8_t* q) { q[0] = q[1] = q[2] = 255; }
};
struct rgba8 {
    static constexpr pixel_type type = pixel_rgba8;
    static constexpr int bytes = 4;
    static void load(const std::uint8_t* p, float* v) { rgb8::load(p, v); }
    static void store(std::uint8_t* q, const float* v) {
        rgb8::store(q, v);
        q[3] = 255;
    }
    static void store_white(std::uint8_t* q) { q[0] = q[1] = q[2] = q[3] = 255; }
};
struct rgb16 {
    static constexpr pixel_type type = pixel_rgb16;
    static constexpr int bytes = 6;
    static void load(const std::uint8_t* p, float* v) {
        for (int c = 0; c < 3; ++c) v[c] = sample::load16(p + 2 * c) / sample::max16;
    }
    static void store(std::uint8_t* q, const float* v) {
        for (int c = 0; c < 3; ++c) sample::store16(q + 2 * c, sample::to16(v[c]));
    }
    static void store_white(std::uint8_t* q) {
        for (int c = 0; c < 3; ++c) sample::store16(q + 2 * c, 65534);
    }
};
struct rgbf {
    static constexpr pixel_type type = pixel_rgbf;
    static constexpr int bytes = 12;
    static void load(const std::uint8_t* p, float* v) {
        for (int c = 0; c < 3; ++c) v[c] = sample::loadf(p + 4 * c);
    }
    static void store(std::uint8_t* q, const float* v) {
        for (int c = 0; c < 3; ++c) sample::storef(q + 4 * c, v[c]);
    }
    static void store_white(std::uint8_t* q) {
        for (int c = 0; c < 3; ++c) sample::storef(q + 4 * c, 1.0f);
    }
};

// Calls f(S{}, D{}) with the formats of a supported pair (each of types 3, 5,
// 10 and 12); false otherwise.
template <class F>
[[nodiscard]] bool with_formats(pixel_type s, pixel_type d, F&& f) {
    auto target = [&](auto src) {
        switch (d) {
            case pixel_rgb8:
                f(src, rgb8{});
                return true;
            case pixel_rgba8:
                f(src, rgba8{});
                return true;
            case pixel_rgb16:
                f(src, rgb16{});
                return true;
            case pixel_rgbf:
                f(src, rgbf{});
                return true;
            default:
                return false;
        }
    };
    switch (s) {
        case pixel_rgb8:
            return target(rgb8{});
        case pixel_rgba8:
            return target(rgba8{});
        case pixel_rgb16:
            return target(rgb16{});
        case pixel_rgbf:
            return target(rgbf{});
        default:
            return false;
    }
}

// A pixel index mirrored at the borders (-i below 0, 2n - 1 - i from n on),
// then held inside 0..n-1 so no index ever leaves the row or column.
inline int mirror(std::int64_t i, int n) {
    if (i < 0) i = -i;
    if (i >= n) i = 2 * static_cast<std::int64_t>(n) - 1 - i;
    return static_cast<int>(std::clamp<std::int64_t>(i, 0, n - 1));
}

}  // namespace pix::resampling
