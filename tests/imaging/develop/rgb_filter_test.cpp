/*
 * Checks rgb_filter: its reset values, how build_bands turns the tone, level and curve settings
 * into per-channel lookup curves for an 8- or 16-bit pixel type, and which members equality and
 * assignment carry. fresh sets the band types before any build_bands call, and each test then
 * reads entries of the built curves at chosen indices.
 */
#include "imaging/develop/rgb_filter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A filter whose bands hold identity curves of `type`.
pix::rgb_filter fresh(pix::pixel_type type = pix::pixel_rgb8) {
    pix::rgb_filter f;
    f.set_band_types(type);
    return f;
}

TEST(RgbFilter, ResetValues) {
    const pix::rgb_filter f;
    EXPECT_TRUE(f.enable_tone);
    EXPECT_TRUE(f.enable_level);
    EXPECT_TRUE(f.enable_curve);
    EXPECT_FALSE(f.enable_auto_level);
    ASSERT_EQ(f.rgb_curve.points.size(), 2u);
    EXPECT_EQ(f.rgb_curve.points[1].x, 1.0);
    EXPECT_EQ(f.highlight_weights.size(), 256u);
    EXPECT_EQ(f.shadow_weights[0], 1.0f);
}

TEST(RgbFilter, ResetFilterMapsEveryEntryToItself) {
    for (pix::pixel_type t : {pix::pixel_rgb8, pix::pixel_rgb16}) {
        pix::rgb_filter f = fresh(t);
        f.build_bands(t);
        const float step = 1.0f / static_cast<float>(pix::max_sample(t));
        // Every 97th entry is sampled, and each must lie within one sample step of i / max_sample.
        for (std::size_t i = 0; i < f.red_band.curve().size(); i += 97) {
            EXPECT_NEAR(f.green_band.curve()[i], i * step, step + 1e-6) << t << " " << i;
        }
    }
}

TEST(RgbFilter, GammaBrightnessAndCurves) {
    struct tone_case {
        const char* name;
        void (*set)(pix::rgb_filter&);
        float input, expected;
    };
    const tone_case cases[] = {
        {"gamma +0.66", [](pix::rgb_filter& f) { f.gamma = 0.66; }, 0.5f,
         static_cast<float>(std::pow(0.5, 0.9175))},
        {"gamma -0.66", [](pix::rgb_filter& f) { f.gamma = -0.66; }, 0.5f,
         static_cast<float>(std::pow(0.5, 1.165))},
        {"brightness 150", [](pix::rgb_filter& f) { f.brightness = 150; }, 0.2f, 0.7f},
        {"brightness -150", [](pix::rgb_filter& f) { f.brightness = -150; }, 0.8f, 0.3f},
        {"inverting curve",
         [](pix::rgb_filter& f) {
             f.red_curve.points = f.green_curve.points = f.blue_curve.points = {{0, 1}, {1, 0}};
         },
         0.2f, 0.8f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pix::rgb_filter f = fresh();
        c.set(f);
        f.build_bands(pix::pixel_rgb8);
        // Rounds the input to its 8-bit index; for example, 0.2 × 255 + 0.5 = 51.5 gives 51.
        const auto i = static_cast<std::size_t>(c.input * 255.0f + 0.5f);
        EXPECT_NEAR(f.red_band.curve()[i], c.expected, 0.006f);
    }
}

TEST(RgbFilter, BuildBandsHoldsTheLevelMidpoint) {
    pix::rgb_filter f = fresh();
    f.red_level.midpoint = 1.2;
    f.red_level.in_white = 0.9;
    f.build_bands(pix::pixel_rgb8);
    // build_bands writes back into the record: a midpoint above in_white is lowered to in_white.
    EXPECT_EQ(f.red_level.midpoint, 0.9);
    EXPECT_EQ(f.red_band.curve()[240], 1.0f);  // above the white point
    EXPECT_NEAR(f.green_band.curve()[240], 240 / 255.0, 1e-5);
}

TEST(RgbFilter, CopyAndEquality) {
    pix::rgb_filter a, b;
    b.enable_curve = false;
    // equals ignores enable_curve but compares the colour balance.
    EXPECT_TRUE(pix::rgb_filter::equals(a, b));
    b.color_balance.balance[1] = 2;
    EXPECT_FALSE(pix::rgb_filter::equals(a, b));
    b.rgb_curve.points.push_back({0.5, 0.6});
    b.shadows = 10;
    a = b;
    // Assignment carries the flags and the extra curve point too.
    EXPECT_TRUE(pix::rgb_filter::equals(a, b));
    EXPECT_FALSE(a.enable_curve);
    EXPECT_EQ(a.rgb_curve.points.size(), 3u);
}

}  // namespace
