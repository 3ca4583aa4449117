#include "imaging/rotated_resample.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "bitmap_helpers.h"
#include "imaging/convert.h"
#include "imaging/resample.h"

namespace {

using bytes = std::vector<std::uint8_t>;
using pix::test::bytes_of;
using pix::test::filled;
using pix::test::resampled_types;

// An RGB 8-bit w x h bitmap with a busy pattern (no two neighbours alike).
pix::bitmap pattern(int w, int h) {
    pix::bitmap b;
    EXPECT_TRUE(b.layout(pix::pixel_rgb8, w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = b.row(y) + 3 * x;
            p[0] = static_cast<std::uint8_t>(x * 37 + y * 11);
            p[1] = static_cast<std::uint8_t>(x * 5 + y * 71 + 3);
            p[2] = static_cast<std::uint8_t>((x ^ y) * 29);
        }
    return b;
}

pix::bitmap as_type(const pix::bitmap& rgb, pix::pixel_type t) {
    pix::bitmap copy, out;
    EXPECT_TRUE(copy.copy_from(rgb));
    EXPECT_TRUE(pix::convert_bitmap(std::move(copy), t, out));
    if (t == pix::pixel_rgba8)  // an alpha that differs from pixel to pixel
        for (std::size_t i = 0; i < out.pixel_count(); ++i) out.pixels()[4 * i + 3] = i * 7 % 256;
    return out;
}

// The destination's white for a point outside the source, as bytes.
bytes white_of(pix::pixel_type s, pix::pixel_type d) {
    switch (d) {
        case pix::pixel_rgb8:
            return {255, 255, 255};
        case pix::pixel_rgba8:
            return {255, 255, 255, static_cast<std::uint8_t>(s == pix::pixel_rgba8 ? 0 : 255)};
        case pix::pixel_rgb16: {
            bytes b(6);
            for (int c = 0; c < 3; ++c) {
                const std::uint16_t v = 65534;
                std::memcpy(b.data() + 2 * c, &v, 2);
            }
            return b;
        }
        default: {
            bytes b(12);
            for (int c = 0; c < 3; ++c) {
                const float v = 1.0f;
                std::memcpy(b.data() + 4 * c, &v, 4);
            }
            return b;
        }
    }
}

bytes pixel_at(const pix::bitmap& b, int x, int y) {
    const std::uint8_t* p = b.row(y) + static_cast<std::size_t>(x) * b.bytes_per_pixel();
    return {p, p + b.bytes_per_pixel()};
}

// Angle 0, centred off and equal rectangles: every pair samples the pixels the
// bilinear resampler gives, offsets into the source included; points outside the
// source are the turned grid's white.
TEST(ResampleRotated, AngleZeroIsTheBilinearResampler) {
    const pix::bitmap rgb = pattern(23, 17);
    struct offset {
        int sx, sy;
    };
    for (const offset o : {offset{0, 0}, offset{5, 3}, offset{-4, 6}}) {
        for (pix::pixel_type st : resampled_types) {
            const pix::bitmap source = as_type(rgb, st);
            for (pix::pixel_type dt : resampled_types) {
                SCOPED_TRACE(testing::Message()
                             << st << " -> " << dt << " at " << o.sx << "," << o.sy);
                pix::bitmap turned = filled(dt, 23, 17, 7), plain = filled(dt, 23, 17, 7);
                pix::resample_rotated(source, o.sx, o.sy, 23, 17, turned, 0, 0, 23, 17, 0.0f,
                                      false);
                pix::resample_bilinear(source, o.sx, o.sy, 23, 17, plain, 0, 0, 23, 17);
                for (int y = 0; y < 17; ++y)
                    for (int x = 0; x < 23; ++x) {
                        const bool inside =
                            x + o.sx >= 0 && x + o.sx < 23 && y + o.sy >= 0 && y + o.sy < 17;
                        ASSERT_EQ(pixel_at(turned, x, y),
                                  inside ? pixel_at(plain, x, y) : white_of(st, dt))
                            << x << "," << y;
                    }
            }
        }
    }
}

// Large enough to run in several bands of rows: still the bilinear resampler's pixels.
TEST(ResampleRotated, BandsOfRowsGiveTheSamePixels) {
    const pix::bitmap source = pattern(1201, 801);
    pix::bitmap turned = filled(pix::pixel_rgb8, 1201, 801, 0);
    pix::bitmap plain = filled(pix::pixel_rgb8, 1201, 801, 0);
    pix::resample_rotated(source, 0, 0, 1201, 801, turned, 0, 0, 1201, 801, 0.0f, false);
    pix::resample_bilinear(source, 0, 0, 1201, 801, plain, 0, 0, 1201, 801);
    EXPECT_EQ(bytes_of(turned), bytes_of(plain));
}

// 90 degrees, centred, an odd square: destination (k, r) samples source
// (r, N - 1 - k), within one step (the single-precision cosine is not 0, but
// -4.4e-8). That cosine can put points of two half-borders a hair outside the
// source, which makes them white: the top row right of the centre (x just
// below 0) and the right column below the centre (y just below 0).
TEST(ResampleRotated, QuarterTurnOfAnOddSquare) {
    for (int n : {1, 7, 101}) {
        SCOPED_TRACE(n);
        const int centre = (n - 1) / 2;
        const pix::bitmap source = pattern(n, n);
        pix::bitmap d = filled(pix::pixel_rgb8, n, n, 0);
        pix::resample_rotated(source, 0, 0, n, n, d, 0, 0, n, n, 90.0f, true);
        for (int r = 0; r < n; ++r)
            for (int k = 0; k < n; ++k) {
                const bytes got = pixel_at(d, k, r);
                if (((r == 0 && k > centre) || (k == n - 1 && r > centre)) &&
                    got == bytes{255, 255, 255})
                    continue;
                const bytes want = pixel_at(source, r, n - 1 - k);
                for (int c = 0; c < 3; ++c) ASSERT_NEAR(got[c], want[c], 1) << k << "," << r;
            }
    }
}

// A turned grid leaves the destination's corners outside the source: transparent
// white from RGBA to RGBA, white with alpha 255 into RGBA from RGB; the centre
// is sampled, with its (floor, floor) neighbour's alpha.
TEST(ResampleRotated, CornersOutsideTheSource) {
    const pix::bitmap rgba = as_type(pattern(41, 41), pix::pixel_rgba8);
    pix::bitmap d = filled(pix::pixel_rgba8, 41, 41, 9);
    pix::resample_rotated(rgba, 0, 0, 41, 41, d, 0, 0, 41, 41, 45.0f, true);
    for (auto [x, y] : {std::pair{0, 0}, {40, 0}, {0, 40}, {40, 40}})
        EXPECT_EQ(pixel_at(d, x, y), (bytes{255, 255, 255, 0})) << x << "," << y;
    EXPECT_EQ(pixel_at(d, 20, 20)[3], pixel_at(rgba, 20, 20)[3]);

    const pix::bitmap rgb = pattern(41, 41);
    pix::bitmap e = filled(pix::pixel_rgba8, 41, 41, 9);
    pix::resample_rotated(rgb, 0, 0, 41, 41, e, 0, 0, 41, 41, -30.0f, true);
    EXPECT_EQ(pixel_at(e, 0, 0), (bytes{255, 255, 255, 255}));
    EXPECT_EQ(pixel_at(e, 20, 20)[3], 255);
}

// Requests that must write nothing, or only inside the destination, and never
// read or convert out of range (run under the sanitizers).
TEST(ResampleRotated, HostileRequests) {
    const pix::bitmap source = pattern(31, 29);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct request {
        const char* what;
        int sx, sy, dx, dy, dw, dh;
        float angle;
        bool writes;
    };
    const request table[] = {
        {"not-a-number angle", 0, 0, 0, 0, 31, 29, nan, false},
        {"infinite angle", 0, 0, 0, 0, 31, 29, inf, false},
        {"minus infinite angle", 0, 0, 0, 0, 31, 29, -inf, false},
        {"negative dx", 0, 0, -1, 0, 31, 29, 10.0f, false},
        {"negative dy", 0, 0, 0, -1, 31, 29, 10.0f, false},
        {"empty rectangle", 0, 0, 0, 0, 0, 29, 10.0f, false},
        {"negative size", 0, 0, 0, 0, -5, -5, 10.0f, false},
        {"dx past the destination", 0, 0, INT_MAX, 0, INT_MAX, 29, 10.0f, false},
        {"huge rectangle", 0, 0, 3, 4, INT_MAX, INT_MAX, 10.0f, true},
        {"offsets at the int limits", INT_MAX, INT_MIN, 0, 0, 31, 29, 10.0f, true},
        {"offsets at the other limits", INT_MIN, INT_MAX, 0, 0, 31, 29, -170.0f, true},
        {"enormous angle", 0, 0, 0, 0, 31, 29, 3.0e38f, true},
        {"tiny angle", 0, 0, 0, 0, 31, 29, 1.0e-38f, true},
    };
    for (const request& q : table) {
        SCOPED_TRACE(q.what);
        for (bool centred : {false, true}) {
            pix::bitmap d = filled(pix::pixel_rgb8, 31, 29, 7);
            const bytes before = bytes_of(d);
            pix::resample_rotated(source, q.sx, q.sy, 31, 29, d, q.dx, q.dy, q.dw, q.dh, q.angle,
                                  centred);
            if (q.writes) {
                EXPECT_NE(bytes_of(d), before);
            } else {
                EXPECT_EQ(bytes_of(d), before);
            }
        }
    }
}

// One bitmap as source and destination, by itself or through a view of its
// pixels, writes nothing; so do empty bitmaps and unsupported pairs.
TEST(ResampleRotated, SharedPixelsAndUnsupportedPairsWriteNothing) {
    pix::bitmap b = pattern(16, 16);
    const bytes before = bytes_of(b);
    pix::resample_rotated(b, 0, 0, 16, 16, b, 0, 0, 16, 16, 10.0f, true);
    EXPECT_EQ(bytes_of(b), before);
    const pix::bitmap view = pix::bitmap::view_of(b);
    pix::resample_rotated(view, 0, 0, 16, 16, b, 0, 0, 16, 16, 10.0f, true);
    EXPECT_EQ(bytes_of(b), before);

    pix::bitmap empty;
    pix::resample_rotated(empty, 0, 0, 16, 16, b, 0, 0, 16, 16, 10.0f, true);
    EXPECT_EQ(bytes_of(b), before);

    pix::bitmap grey = filled(pix::pixel_grey8, 16, 16, 3);
    pix::resample_rotated(grey, 0, 0, 16, 16, b, 0, 0, 16, 16, 10.0f, true);
    pix::resample_rotated(pattern(16, 16), 0, 0, 16, 16, grey, 0, 0, 16, 16, 10.0f, true);
    EXPECT_EQ(bytes_of(b), before);
    EXPECT_EQ(bytes_of(grey), bytes(256, 3));
}

TEST(ResampleRotated, CancelBeforeTheCallWritesNothing) {
    const pix::bitmap source = pattern(64, 64);
    pix::bitmap d = filled(pix::pixel_rgb8, 64, 64, 7);
    const std::atomic<bool> cancel{true};
    pix::resample_rotated(source, 0, 0, 64, 64, d, 0, 0, 64, 64, 5.0f, true, &cancel);
    EXPECT_EQ(bytes_of(d), bytes(64 * 64 * 3, 7));
}

TEST(PointFunctions, RotatePoint) {
    struct row {
        std::array<double, 2> point, centre;
        double angle;
        std::array<double, 2> want;
    };
    const row table[] = {
        {{1, 0}, {0, 0}, 90, {0, 1}},   {{1, 0}, {0, 0}, 180, {-1, 0}},
        {{1, 0}, {0, 0}, -90, {0, -1}}, {{3, 3}, {2, 3}, 90, {2, 4}},
        {{5, 7}, {5, 7}, 33, {5, 7}},   {{2, 0}, {0, 0}, 360, {2, 0}},
    };
    for (const row& r : table) {
        std::array<double, 2> p = r.point;
        pix::rotate_point(p, r.centre, r.angle);
        EXPECT_NEAR(p[0], r.want[0], 1e-12) << r.angle;
        EXPECT_NEAR(p[1], r.want[1], 1e-12) << r.angle;
    }
}

TEST(PointFunctions, DistortRadial) {
    struct row {
        std::array<double, 2> point;
        double k1, k3, k5, scale;
        std::array<double, 2> want;
    };
    const std::array<double, 2> centre{10, 20};
    const row table[] = {
        {{13, 24}, 0, 0, 0, 1, {13, 24}},        // no distortion gives the point back
        {{13, 24}, 0.1, 0, 0, 1, {13.3, 24.4}},  // r 5, f 0.5: d grows by f / r
        {{13, 24}, 0, 0.001, 0, 1, {13.075, 24.1}},
        {{13, 24}, 0, 0, 0.0001, 2, {10 + 2 * 3.1875, 20 + 2 * 4.25}},
        {{10, 20}, 0.1, 0.2, 0.3, 1.5, {10, 20}},  // the centre maps to itself
    };
    for (const row& r : table) {
        std::array<double, 2> out{-1, -1};
        pix::distort_radial(r.point, out, centre, r.k1, r.k3, r.k5, r.scale);
        EXPECT_NEAR(out[0], r.want[0], 1e-9);
        EXPECT_NEAR(out[1], r.want[1], 1e-9);
    }
}

}  // namespace
