/*
 * Checks the parameter records of the develop filters and the helpers that turn them into tables.
 * The reset, equality and assignment tests pin which members each record resets, compares and
 * copies: equals and assignment cover the set values, while derived weight and curve tables are
 * not copied. The curve-table tests trace build_curve_table segment by segment into a float vector
 * the caller sizes, including the entries it leaves untouched. The colour-range, helper and
 * convolution-kernel tests pin exact numbers that those functions must keep producing.
 */
#include "imaging/develop/filter_parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using pix::point2d;

TEST(FilterParameters, ResetsKeepOrSetTheEnableFlag) {
    pix::unsharp_mask_parameters um;
    // The default radius is 0.5, yet reset sets it to 0, so a fresh record and a reset one differ.
    EXPECT_EQ(um.radius, 0.5);
    um.enabled = false;
    um.radius = 3;
    um.amount = 40;
    // reset leaves enabled as it was for the unsharp mask and vignetting records, but sets it back
    // to true for soften.
    um.reset();
    EXPECT_FALSE(um.enabled);
    EXPECT_EQ(um.radius, 0.0);
    EXPECT_EQ(um.amount, 0.0);

    pix::soften_parameters so;
    so.enabled = false;
    so.threshold = 9;
    so.reset();
    EXPECT_TRUE(so.enabled);
    EXPECT_EQ(so.radius, 0.0);
    EXPECT_EQ(so.threshold, 0.0);

    pix::vignetting_parameters vg;
    vg.enabled = false;
    vg.amount = -50;
    vg.reset();
    EXPECT_FALSE(vg.enabled);
    EXPECT_EQ(vg.amount, 0.0);
}

TEST(FilterParameters, EqualityComparesOnlyTheNamedMembers) {
    pix::level_parameters a, b;
    EXPECT_TRUE(pix::level_parameters::equals(a, b));
    // NaN never compares equal, so two records holding the same NaN midpoint are unequal.
    a.midpoint = b.midpoint = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(pix::level_parameters::equals(a, b));

    pix::hsl_parameters h1, h2;
    h1.low = 10;
    h2.low = 20;
    // Range bounds such as low are not part of hsl equality; adjustment values such as lightness
    // are.
    EXPECT_TRUE(pix::hsl_parameters::equals(h1, h2));
    h2.lightness = 1;
    EXPECT_FALSE(pix::hsl_parameters::equals(h1, h2));

    pix::unsharp_mask_parameters u1, u2;
    u2.enabled = false;
    // The sharpen comparison ignores enabled but compares threshold.
    EXPECT_TRUE(pix::sharpen_values::equals(u1, u2));
    u2.threshold = 1;
    EXPECT_FALSE(pix::sharpen_values::equals(u1, u2));
}

TEST(FilterParameters, AssignmentCopiesValuesButNeverTables) {
    pix::hsl_parameters src, dst;
    src.low = 1;
    src.centre = 2;
    src.high = 3;
    src.low_feather = 4;
    src.high_feather = 5;
    src.hue = 6;
    src.saturation = 7;
    src.lightness = 8;
    src.hue_weights = {1, 2, 3};
    dst.tone_weights = {9};
    // dst keeps its own tone_weights and does not receive src.hue_weights, so a copied record has
    // only the tables it held before.
    dst = src;
    EXPECT_EQ(dst.low, 1);
    EXPECT_EQ(dst.high_feather, 5);
    EXPECT_EQ(dst.lightness, 8);
    EXPECT_TRUE(dst.hue_weights.empty());
    EXPECT_EQ(dst.tone_weights, std::vector<float>{9});

    pix::curve_parameters c1, c2;
    c1.points = {{0, 1}, {1, 0}};
    c2.table = {0.5f};
    c2 = c1;
    EXPECT_TRUE(pix::curve_parameters::equals(c1, c2));
    EXPECT_EQ(c2.table, std::vector<float>{0.5f});
    // The points are copied into separate storage: changing c2 leaves c1 as it was.
    c2.points[1].y = 0.1;
    EXPECT_FALSE(pix::curve_parameters::equals(c1, c2));
}

TEST(CurveTable, Segments) {
    std::vector<float> t(256, -1.0f);
    const point2d identity[] = {{0, 0}, {1, 1}};
    pix::build_curve_table(identity, t);
    // Identity points give t[i] = i / 255 across the 256 entries.
    for (int i = 0; i < 256; ++i) EXPECT_NEAR(t[i], i / 255.0, 1e-6) << i;

    const point2d falling[] = {{0, 1}, {0.25, 0.25}, {0.5, 0.1}, {1, 0}};
    pix::build_curve_table(falling, t);
    EXPECT_EQ(t[0], 1.0f);
    // x = 0.25 maps to index 63 (0.25 × 255 = 63.75, truncated) and x = 0.5 maps to 127 (127.5,
    // truncated).
    EXPECT_NEAR(t[63], 0.25, 1e-6);
    EXPECT_NEAR(t[127], 0.1, 1e-6);
    // Between (127, 0.1) and (255, 0), entry 191 is 64 of 128 steps along, so its value is 0.1 ×
    // (1 − 64/128) = 0.05.
    EXPECT_NEAR(t[191], 0.1 * 64 / 128, 1e-6);
    EXPECT_EQ(t[255], 0.0f);

    // A last pair of zero length writes its first y.
    const point2d tail[] = {{0, 0}, {1, 1}, {1, 0.5}};
    pix::build_curve_table(tail, t);
    EXPECT_EQ(t[255], 1.0f);
}

TEST(CurveTable, UnreachedEntriesAndStrayPointsAreLeftAlone) {
    std::vector<float> t(16, 0.75f);
    const point2d single[] = {{0.5, 0.5}};
    // A single point forms no segment, so nothing is written.
    pix::build_curve_table(single, t);
    EXPECT_EQ(t, std::vector<float>(16, 0.75f));

    const point2d partial[] = {{0.5, 0.0}, {2.0, 1.0}, {-3.0, 0.2}};
    pix::build_curve_table(partial, t);
    // With 16 entries, x = 0.5 maps to index 7 (7.5, truncated); the entries before it keep 0.75.
    EXPECT_EQ(t[6], 0.75f);  // before x = 0.5
    EXPECT_EQ(t[7], 0.0f);
    // The point at x = 2 still gives the last entry its y of 1, and the backwards segment to x =
    // −3 does not overwrite it.
    EXPECT_NEAR(t[15], 1.0f, 1e-6);

    const point2d wild[] = {{-1e300, 0}, {1e300, 1}, {std::nan(""), 2}};
    pix::build_curve_table(wild, t);  // must not write outside the table
}

TEST(CurveTable, BuildTableSizesForTheBandAndUsesTheFirst255Points) {
    pix::band b16;
    b16.reset(pix::pixel_rgb16);
    pix::curve_parameters c;
    c.reset();
    c.build_table(b16);
    // A 16-bit band gets 65535 entries, not 65536, and a reset curve ends at 1.
    ASSERT_EQ(c.table.size(), 65535u);
    EXPECT_EQ(c.table[65534], 1.0f);

    // Points 255 onwards would pull the end down to 0.
    pix::band b8;
    b8.reset(pix::pixel_rgb8);
    c.points.clear();
    // 255 points on the diagonal, followed by 45 points at (1, 0).
    for (int i = 0; i < 255; ++i) c.points.push_back({i / 254.0, i / 254.0});
    for (int i = 0; i < 45; ++i) c.points.push_back({1.0, 0.0});
    // An 8-bit band sizes the table to 256 entries.
    c.build_table(b8);
    ASSERT_EQ(c.table.size(), 256u);
    EXPECT_EQ(c.table[255], 1.0f);
}

TEST(ColourRange, WrappingRangeAndItsWeights) {
    pix::hsl_parameters r;
    r.saturation = 5;
    // With arguments 360, 30 and 45: low = 360 − 45 = 315, high wraps round to 45, and the feather
    // edges lie 30 inside each end, at 345 and 15. The saturation set beforehand is cleared to 0.
    pix::set_colour_range(r, 360.0f, 30.0f, 45.0f);
    EXPECT_EQ(r.low, 315);
    EXPECT_EQ(r.high, 45);
    EXPECT_EQ(r.low_feather, 345);
    EXPECT_EQ(r.high_feather, 15);
    EXPECT_EQ(r.saturation, 0);
    // The 91 weights cover offsets 0 to 90 from low. They rise to 1 at offset 44, and on the
    // falling side offset 85 gives (90 − 85) / 44. The centre entry is pinned at 45/44.
    ASSERT_EQ(r.hue_weights.size(), 91u);
    EXPECT_EQ(r.hue_weights[0], 0.0f);
    EXPECT_EQ(r.hue_weights[90], 0.0f);
    EXPECT_EQ(r.hue_weights[44], 1.0f);
    EXPECT_EQ(r.hue_weights[46], 1.0f);
    EXPECT_FLOAT_EQ(r.hue_weights[45], 45.0f / 44.0f);
    EXPECT_FLOAT_EQ(r.hue_weights[85], 5.0f / 44.0f);

    // 350 and 10 lie inside the wrapped range 315..45; 100 does not.
    EXPECT_TRUE(pix::hue_in_range(r, 350));
    EXPECT_TRUE(pix::hue_in_range(r, 10));
    EXPECT_FALSE(pix::hue_in_range(r, 100));

    // The centre 120.7 is truncated to 120, which gives low 75 and high 165, so 170 is out of
    // range.
    pix::set_colour_range(r, 120.7f, 30.0f, 45.0f);
    EXPECT_EQ(r.centre, 120);
    EXPECT_EQ(r.low, 75);
    EXPECT_EQ(r.high, 165);
    EXPECT_FALSE(pix::hue_in_range(r, 170));
}

TEST(FilterParameters, SmallHelpers) {
    EXPECT_FLOAT_EQ(pix::linear_map(2, 1, 3, 4), 2.5f);
    std::vector<float> ramp(5);
    // fill_ramp writes i / (n − 1), so five entries run from 0 to 1 in quarters.
    pix::fill_ramp(ramp);
    EXPECT_EQ(ramp, (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 1}));
}

TEST(ConvolutionKernel, PresetsAndSums) {
    pix::convolution_kernel k;
    k.set_smooth3();
    EXPECT_EQ(k.width, 3);
    EXPECT_EQ(k.centre_x, 1);
    // 32 is the sum of the nine weights, with 12 at the centre.
    EXPECT_EQ(k.sum, 32.0f);
    EXPECT_EQ(k.weight(1, 1), 12.0f);
    k.set_smooth5();
    EXPECT_EQ(k.sum, 121.0f);
    EXPECT_EQ(k.weight(2, 2), 17.0f);
    k.set_laplacian5();
    EXPECT_EQ(k.sum, 0.0f);
    EXPECT_EQ(k.weight(2, 2), 16.0f);
    k.set_sobel_y();
    EXPECT_EQ(k.weight(0, 2), -1.0f);
    k.set_cross_b();
    // cross_b has its centre at column 0.
    EXPECT_EQ(k.centre_x, 0);
    EXPECT_EQ(k.weight(0, 1), -1.0f);
    k.width = 4;
    k.height = 2;
    // set_box fills width × height cells with ones, so a 4 × 2 kernel sums to 8.
    k.set_box();
    EXPECT_EQ(k.sum, 8.0f);
    k.set_weight(3, 1, 5.0f);
    // update_sum recomputes the total: seven ones plus 5 gives 12.
    k.update_sum();
    EXPECT_EQ(k.sum, 12.0f);
}

}  // namespace
