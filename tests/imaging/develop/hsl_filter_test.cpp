/*
 * Checks how hsl_filter is set up and how develop_pixel runs one RGB pixel through the HSL filter,
 * along with the HSL conversion helpers. develop wraps develop_pixel with a pixel array and
 * default sharpen and vignette inputs, and saturation_of reads saturation back with rgb_to_hsl.
 * The tests pin which members equality and assignment carry; the level slopes, which the levels
 * test fills from prepare_level, are not copied. They also pin that colour ranges are tried in
 * order, that the range lookup uses the hue before any shift, and that output stays within 0 to 1
 * whatever the input.
 */
#include "imaging/develop/hsl_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "imaging/develop/rgb_filter.h"

namespace {

using rgb3 = std::array<float, 3>;

rgb3 develop(const pix::hsl_filter& f, rgb3 in, float sharpen = 0, float vignette = 0) {
    rgb3 out{};
    pix::develop_pixel(f, in[0], in[1], in[2], sharpen, 0.0f, vignette, out[0], out[1], out[2]);
    return out;
}

float saturation_of(rgb3 c) {
    float h, l, s;
    // Here rgb_to_hsl fills hue, lightness and saturation in that order, while rgb_to_hsl_degrees
    // below takes hue, saturation and lightness.
    pix::rgb_to_hsl(c[0], c[1], c[2], h, l, s);
    return s;
}

TEST(HslFilter, ResetBuildsTheRangesAndTables) {
    pix::hsl_filter f;
    EXPECT_FALSE(f.levels_enabled);
    EXPECT_TRUE(f.enable_white_balance);
    EXPECT_EQ(f.all_hsl.centre, 180);
    EXPECT_EQ(f.all_hsl.high, 360);
    ASSERT_EQ(f.all_hsl.saturation_weights.size(), 256u);
    // Entry 51 is 51 / 255 = 0.2, so the saturation weights rise linearly across the 256 entries.
    EXPECT_FLOAT_EQ(f.all_hsl.saturation_weights[51], 0.2f);
    EXPECT_EQ(f.shadows_hsl.tone_weights[0], 1.0f);
    EXPECT_EQ(f.midtones_hsl.tone_weights[127], 1.0f);  // (0.5, 1) lands on entry 127
    // The six colour ranges sit 60 degrees apart and each reaches 45 degrees either side of its
    // centre, so neighbouring ranges overlap by 30 degrees.
    const std::array<std::pair<const pix::hsl_parameters*, std::array<double, 2>>, 6> ranges{{
        {&f.red_hsl, {315, 45}},
        {&f.yellow_hsl, {15, 105}},
        {&f.green_hsl, {75, 165}},
        {&f.cyan_hsl, {135, 225}},
        {&f.blue_hsl, {195, 285}},
        {&f.magenta_hsl, {255, 345}},
    }};
    for (const auto& [range, bounds] : ranges) {
        EXPECT_EQ(range->low, bounds[0]);
        EXPECT_EQ(range->high, bounds[1]);
        EXPECT_EQ(range->hue_weights.size(), 91u);
    }
}

TEST(HslFilter, CopyAndEquality) {
    pix::hsl_filter a, b;
    EXPECT_TRUE(pix::hsl_filter::equals(a, b));
    b.levels_enabled = true;
    b.levels.in_black = 0.3;
    b.red_hsl.low = 1;
    // levels_enabled, levels and range bounds such as low are left out of equality, while an
    // adjustment value such as a midtones saturation counts.
    EXPECT_TRUE(pix::hsl_filter::equals(a, b));
    b.midtones_hsl.saturation = 10;
    EXPECT_FALSE(pix::hsl_filter::equals(a, b));

    b.unsharp_mask.amount = 20;
    b.tint = 5;
    b.level_slope_low = 7;
    a = b;
    EXPECT_TRUE(pix::hsl_filter::equals(a, b));
    EXPECT_TRUE(a.levels_enabled);
    EXPECT_EQ(a.levels.in_black, 0.3);
    EXPECT_EQ(a.level_slope_low, 0.0f);  // slopes belong to the run
    // Assignment leaves the destination's weight tables in place.
    EXPECT_EQ(a.red_hsl.hue_weights.size(), 91u);

    const pix::hsl_filter c(b);
    EXPECT_TRUE(pix::hsl_filter::equals(c, b));
    EXPECT_EQ(c.all_hsl.saturation_weights.size(), 256u);
}

TEST(DevelopPixel, ResetFilterGivesTheInputBack) {
    const pix::hsl_filter f;
    const rgb3 samples[] = {{0, 0, 0},          {1, 1, 1},          {0.5f, 0.5f, 0.5f},  {1, 0, 0},
                            {0.2f, 0.7f, 0.4f}, {0.9f, 0.3f, 0.6f}, {0.05f, 0.1f, 0.95f}};
    for (const rgb3& in : samples) {
        const rgb3 out = develop(f, in);
        // 2e-4 allows for the single-precision round trip through HSL.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[c], in[c], 2e-4) << in[0] << " " << c;
    }
}

TEST(DevelopPixel, GreyStaysGreyUnderSaturation) {
    pix::hsl_filter f;
    f.all_hsl.saturation = 80;
    f.red_hsl.saturation = 100;
    const rgb3 out = develop(f, {0.4f, 0.4f, 0.4f});
    EXPECT_NEAR(out[0], 0.4f, 2e-4);
    EXPECT_NEAR(out[1], 0.4f, 2e-4);
    EXPECT_NEAR(out[2], 0.4f, 2e-4);
}

TEST(DevelopPixel, OnlyTheFirstColourRangeHoldingTheHueApplies) {
    // Hue 40, lightness 0.6, saturation 0.75.
    const rgb3 in{0.9f, 0.7f, 0.3f};
    const pix::hsl_filter plain;
    const rgb3 base = develop(plain, in);

    pix::hsl_filter yellow;
    yellow.yellow_hsl.saturation = 100;
    // Hue 40 also lies in the red range 315..45, which is tried first, so the yellow setting has
    // no effect at all.
    EXPECT_EQ(develop(yellow, in), base);

    pix::hsl_filter red;
    red.red_hsl.saturation = 100;
    // Saturation 0.75 truncates to table entry 191 (0.75 × 255 = 191.25), and hue 40 sits at
    // offset 85 from 315, with weight (90 − 85)/44. At saturation 100 the pixel gains the product
    // of the two weights.
    const float ws = 191.0f / 255.0f;
    EXPECT_NEAR(saturation_of(develop(red, in)), 0.75f + (5.0f / 44.0f) * ws, 2e-3);
}

TEST(DevelopPixel, ColourRangeUsesTheHueBeforeAnyShift) {
    // Hue 330: offset 15 into the red table although the shift takes it to 300.
    const rgb3 in{0.8f, 0.2f, 0.5f};
    pix::hsl_filter f;
    f.all_hsl.hue = -30;
    f.red_hsl.saturation = 100;
    const rgb3 out = develop(f, in);
    float h, l, s;
    pix::rgb_to_hsl_degrees(out[0], out[1], out[2], h, s, l);
    EXPECT_NEAR(h, 300.0f, 0.5f);
    const float S = 0.6f / (2.0f - 2.0f * 0.5f);  // d / 2L at L = 0.5
    // The saturation index is truncated the same way as in the previous test.
    const float ws = static_cast<int>(S * 255) / 255.0f;
    EXPECT_NEAR(s, S + (15.0f / 44.0f) * ws, 2e-3);
}

TEST(DevelopPixel, LevelsByLightness) {
    pix::hsl_filter f;
    f.levels_enabled = true;
    f.levels.in_black = 0.2;
    // develop_pixel uses the slopes stored on the filter, so they are filled from prepare_level by
    // hand here.
    const pix::level_slopes slopes = pix::prepare_level(f.levels);
    f.level_slope_low = slopes.low;
    f.level_slope_high = slopes.high;
    // The lightness (0.3 + 0.05) / 2 = 0.175 is below in_black 0.2, so all three channels go to 0.
    EXPECT_EQ(develop(f, {0.3f, 0.1f, 0.05f}), (rgb3{0, 0, 0}));  // lightness 0.175
    const rgb3 mid = develop(f, {0.6f, 0.6f, 0.6f});
    EXPECT_NEAR(mid[0], 0.6, 1e-3);  // upper segment keeps slope 1
}

TEST(DevelopPixel, TemperatureShiftIgnoresTheWhiteBalanceFlag) {
    pix::hsl_filter f;
    f.enable_white_balance = false;
    f.white_balance_cb = 0.1f;
    const rgb3 out = develop(f, {0.5f, 0.5f, 0.5f});
    EXPECT_GT(out[2], 0.55f);  // weight 0.8 at lightness 0.5: blue up by 1.771 x 0.08
    EXPECT_LT(out[1], 0.5f);
}

TEST(DevelopPixel, ToneAndSaturationSteps) {
    pix::hsl_filter f;
    f.tone_enabled = true;
    f.gamma = 0.66;  // exponent 0.9175: brighter
    EXPECT_GT(develop(f, {0.3f, 0.3f, 0.3f})[0], 0.31f);
    f.gamma = -0.66;
    EXPECT_LT(develop(f, {0.3f, 0.3f, 0.3f})[0], 0.29f);

    pix::hsl_filter s;
    s.all_hsl.saturation = 19;
    const rgb3 in{0.6f, 0.4f, 0.3f};
    // Saturation 19 on all_hsl raises saturation by more than 0.01. With enable_saturation_rgbcym
    // false, the all-range change is dropped as well.
    EXPECT_GT(saturation_of(develop(s, in)), saturation_of(in) + 0.01f);
    s.enable_saturation_rgbcym = false;
    EXPECT_NEAR(saturation_of(develop(s, in)), saturation_of(in), 1e-3);
}

TEST(DevelopPixel, ToneGammaRaisesTheLuminance) {
    // A grey pixel keeps its lightness through HSL and back; the tone step
    // raises its luminance to 1 - gamma / 8 (1 - gamma / 4 for a negative
    // gamma), to within a few units in the last place of single precision.
    for (const double gamma : {0.66, -0.66, 4.0, -2.0}) {
        pix::hsl_filter f;
        f.tone_enabled = true;
        f.gamma = gamma;
        // Gamma 0.66 gives an exponent of 1 − 0.0825 = 0.9175, and gamma −2 gives 1 + 0.5 = 1.5.
        const double e = gamma * (gamma < 0 ? -0.25 : -0.125) + 1;
        for (int i = 0; i <= 1000; ++i) {
            // i = 1 is replaced by 1e-20 to probe a tiny positive grey.
            const float v = i == 1 ? 1e-20f : static_cast<float>(i) / 1000.0f;
            // Above 0.5, c is v computed as (1 − v) + 2v − 1, which in single precision can differ
            // from v in the last place; the expected values use that same c.
            const float c = v < 0.5f ? v : (1.0f - v) + 2.0f * v - 1.0f;
            const float y = 0.2989f * c + 0.5866f * c + 0.1145f * c;
            // For a grey, cb and cr are only rounding residue, but they are kept so the expected
            // output follows the same arithmetic.
            const float cb = -0.1687f * c - 0.3312f * c + 0.5f * c;
            const float cr = 0.5f * c - 0.4183f * c - 0.0816f * c;
            const double raised = std::pow(static_cast<double>(y), e);
            const rgb3 expected{static_cast<float>(1.4022f * cr + raised),
                                static_cast<float>(-0.3456f * cb + raised - 0.7145f * cr),
                                static_cast<float>(1.771f * cb + raised)};
            const rgb3 out = develop(f, {v, v, v});
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(out[k], std::clamp(expected[k], 0.0f, 1.0f), 5e-7)
                    << "gamma " << gamma << " at " << v << " channel " << k;
            }
        }
    }
}

TEST(DevelopPixel, NonFiniteInputsComeOutInRange) {
    pix::hsl_filter f;
    f.tone_enabled = true;
    f.all_hsl.saturation = 50;
    // A hue shift of 1e30, together with NaN, infinite or out-of-range channels, must still give
    // output within 0 to 1.
    f.all_hsl.hue = 1e30;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const rgb3& in : {rgb3{nan, 0.5f, 0.2f}, rgb3{inf, -inf, 0}, rgb3{-5, 7, 0.5f}}) {
        for (float v : develop(f, in)) {
            EXPECT_GE(v, 0.0f);
            EXPECT_LE(v, 1.0f);
        }
    }
}

TEST(HslConversions, RoundTrip) {
    float h, s, l, r, g, b;
    pix::rgb_to_hsl_degrees(1, 0, 0, h, s, l);
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(s, 1.0f);
    EXPECT_EQ(l, 0.5f);
    pix::rgb_to_hsl_degrees(0.2f, 0.4f, 0.8f, h, s, l);
    // Blue is the largest channel: (0.2 − 0.4)/0.6 + 4 = 3.667 sextants, and 3.667 × 60 = 220.
    EXPECT_NEAR(h, 220.0f, 1e-3);
    pix::hsl_degrees_to_rgb(h, s, l, r, g, b);
    EXPECT_NEAR(r, 0.2f, 1e-5);
    EXPECT_NEAR(g, 0.4f, 1e-5);
    EXPECT_NEAR(b, 0.8f, 1e-5);
    pix::hsl_to_rgb(0.3f, 0.25f, 0.0f, r, g, b);
    // Saturation 0 gives a grey at lightness 0.25, whatever the hue.
    EXPECT_EQ(r, 0.25f);
    EXPECT_EQ(b, 0.25f);
}

}  // namespace
