/*
 * Checks the resamplers: bilinear and box resampling between every pair of resampled pixel types,
 * clipping to the source and target, the cancel flag, the box's integer averaging, the choice
 * `resample` makes between the two, and the centred aspect crops. `painted` and `rgb_at` go
 * through `pixel_rgbf` with `convert_bitmap` and `convert_pixels`, so a test can write and read
 * normalised RGB whatever the stored type. Targets are made by `filled` with a known byte, so a
 * pixel that the operation never wrote still holds that byte and can be told apart.
 */
#include "imaging/resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "bitmap_helpers.h"
#include "imaging/convert.h"

namespace {

using bytes = std::vector<std::uint8_t>;
using pix::test::bytes_of;
using pix::test::filled;
using pix::test::resampled_types;

// A w x h bitmap of type t whose normalised R, G, B at (x, y) are f(x, y).
pix::bitmap painted(pix::pixel_type t, int w, int h,
                    const std::function<void(int, int, float*)>& f) {
    // The picture is built as three floats per pixel (12 bytes) and then converted. A failed
    // layout or conversion is recorded as a test failure without stopping the test, and the caller
    // then gets whatever `out` holds.
    pix::bitmap rgbf;
    EXPECT_TRUE(rgbf.layout(pix::pixel_rgbf, w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float v[3];
            f(x, y, v);
            std::memcpy(rgbf.row(y) + x * 12, v, 12);
        }
    pix::bitmap out;
    EXPECT_TRUE(pix::convert_bitmap(std::move(rgbf), t, out));
    return out;
}

// The normalised R, G, B of pixel (x, y) of any of the resampled types.
std::array<float, 3> rgb_at(const pix::bitmap& b, int x, int y) {
    std::array<float, 3> v;
    // A byte buffer of one `rgbf` pixel; copying it into the float array with `memcpy` keeps the
    // read free of alignment and aliasing trouble.
    std::uint8_t px[12];
    EXPECT_TRUE(
        pix::convert_pixels(b.type(), b.row(y) + x * b.bytes_per_pixel(), pix::pixel_rgbf, px, 1));
    std::memcpy(v.data(), px, 12);
    return v;
}

// Ramps: R grows with x, G with y, B constant. Both operations on every pair
// give the ramp at the sampled positions, within a sample step and a little.
TEST(Resample, GradientsThroughEveryPair) {
    const int w = 64, h = 48;
    // R runs from 0 at column 0 to 1 at column 63, and G from 0 at row 0 to 1 at row 47, so a
    // sampled position can be read back from the colour.
    auto ramp = [](int x, int y, float* v) {
        v[0] = x / 63.0f;
        v[1] = y / 47.0f;
        v[2] = 0.5f;
    };
    for (pix::pixel_type st : resampled_types) {
        const pix::bitmap source = painted(st, w, h, ramp);
        for (pix::pixel_type dt : resampled_types) {
            SCOPED_TRACE(testing::Message() << st << " -> " << dt);
            // Allows for 8-bit quantisation twice, once when the source is stored and once when
            // the result is stored.
            const float tol = 2.5f / 255.0f;  // source and result truncation
            // Bilinear to 40 x 30: position c * 64 / 40, exact on a ramp.
            pix::bitmap down = filled(dt, 40, 30, 0);
            // Target column c samples source position c * 64 / 40 = 1.6c. For example, x = 3
            // samples 4.8, which expects R = 4.8 / 63 ≈ 0.076.
            pix::resample_bilinear(source, 0, 0, w, h, down, 0, 0, 40, 30);
            for (int y = 0; y < 30; y += 7)
                for (int x = 0; x < 40; x += 3) {
                    const auto v = rgb_at(down, x, y);
                    EXPECT_NEAR(v[0], x * 1.6f / 63.0f, tol) << x << "," << y;
                    EXPECT_NEAR(v[1], y * 1.6f / 47.0f, tol) << x << "," << y;
                    EXPECT_NEAR(v[2], 0.5f, tol);
                }
            // Box to 16 x 12: a 4 x 4 box from (4c, 4r), mean position + 1.5.
            pix::bitmap box = filled(dt, 16, 12, 0);
            // 64 / 16 gives boxes four columns wide. Box c covers columns 4c to 4c+3, whose mean
            // is 4c + 1.5; for x = 3 that expects R = 13.5 / 63.
            pix::resample_box(source, 0, 0, w, h, box, 0, 0, 16, 12);
            for (int y = 0; y < 12; y += 5)
                for (int x = 0; x < 16; x += 3) {
                    const auto v = rgb_at(box, x, y);
                    EXPECT_NEAR(v[0], (4 * x + 1.5f) / 63.0f, tol) << x << "," << y;
                    EXPECT_NEAR(v[1], (4 * y + 1.5f) / 47.0f, tol) << x << "," << y;
                    EXPECT_NEAR(v[2], 0.5f, tol);
                }
            // Only the first pixel's alpha is checked; an `rgba8` target gets 255 whether or not
            // the source has alpha.
            if (dt == pix::pixel_rgba8) {
                EXPECT_EQ(down.pixels()[3], 255);
                EXPECT_EQ(box.pixels()[3], 255);
            }
        }
    }
}

TEST(ResampleBilinear, EnlargingTwoPixelsMirrorsAtTheRightBorder) {
    pix::bitmap source;
    ASSERT_TRUE(source.layout(pix::pixel_rgb8, 2, 1));
    const std::uint8_t px[] = {0, 0, 0, 255, 255, 255};
    std::memcpy(source.pixels(), px, 6);
    pix::bitmap target = filled(pix::pixel_rgb8, 4, 1, 1);
    pix::resample_bilinear(source, 0, 0, 2, 1, target, 0, 0, 4, 1);
    EXPECT_EQ(bytes_of(target), (bytes{0, 0, 0, 127, 127, 127, 255, 255, 255, 255, 255, 255}));
}

// R is stored as column × 16, so r / 16 gives the sampled position with a sixteenth-column
// resolution. Column 1, for example, should read about 23.39.
TEST(ResampleBilinear, ServerScaleSamplesTheRightColumns) {
    // 16-bit R holds the column number: column c samples c * 4000 / 171.
    const int w = 4000;
    pix::bitmap source;
    ASSERT_TRUE(source.layout(pix::pixel_rgb16, w, 3));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint16_t s[3] = {static_cast<std::uint16_t>(x * 16), 0, 0};
            std::memcpy(source.row(y) + x * 6, s, 6);
        }
    pix::bitmap target = filled(pix::pixel_rgb16, 171, 1, 0);
    pix::resample_bilinear(source, 0, 0, w, 3, target, 0, 0, 171, 1);
    for (int c = 0; c < 171; ++c) {
        std::uint16_t r;
        std::memcpy(&r, target.pixels() + c * 6, 2);
        EXPECT_NEAR(r / 16.0, c * 4000.0 / 171.0, 0.1) << c;  // a tenth of a column
    }
}

TEST(ResampleBilinear, OutsideTheSourceAndTheTarget) {
    const pix::bitmap rgb = filled(pix::pixel_rgb8, 4, 4, 10);
    const pix::bitmap rgba = filled(pix::pixel_rgba8, 4, 4, 10);

    // A source rectangle twice the source: the right and bottom halves lie outside.
    struct bg_case {
        const pix::bitmap* source;
        pix::pixel_type target;
        bytes outside;  // one target pixel; empty: left as it was
    } cases[] = {
        {&rgb, pix::pixel_rgb8, {255, 255, 255}},
        {&rgba, pix::pixel_rgb8, {255, 255, 255}},
        {&rgba, pix::pixel_rgba8, {100, 100, 100, 255}},
        {&rgb, pix::pixel_rgba8, {}},
        {&rgb, pix::pixel_rgb16, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source->type() << " -> " << c.target);
        // Target pixel (3, 3) maps to source position 6 in an 8-wide rectangle over a 4-wide
        // source, so it lies outside. It gets white or the case's opaque grey, or it keeps 0xab,
        // depending on the type pair.
        pix::bitmap t = filled(c.target, 4, 4, 0xab);
        pix::resample_bilinear(*c.source, 0, 0, 8, 8, t, 0, 0, 4, 4);
        const int n = t.bytes_per_pixel();
        const bytes corner(t.row(3) + 3 * n, t.row(3) + 4 * n);
        EXPECT_EQ(corner, c.outside.empty() ? bytes(n, 0xab) : c.outside);
        EXPECT_NE(t.pixels()[0], 0xab);  // inside: written
    }

    // Only the part of the target rectangle inside the target is written.
    pix::bitmap t = filled(pix::pixel_rgb8, 6, 6, 0xab);
    // The 10 x 10 rectangle at (4, 3) is clipped to the 6 x 6 target, so only columns 4 and 5 of
    // rows 3 to 5 are written.
    pix::resample_bilinear(rgb, 0, 0, 4, 4, t, 4, 3, 10, 10);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(t.row(y)[x * 3], (x >= 4 && y >= 3) ? 10 : 0xab) << x << "," << y;

    // Negative or empty rectangles write nothing.
    const bytes before = bytes_of(t);
    // In turn: a negative target x, a zero-width source, a zero-width target, a target x past the
    // width, a negative target y for the box, and an empty source for the box.
    pix::resample_bilinear(rgb, 0, 0, 4, 4, t, -1, 0, 6, 6);
    pix::resample_bilinear(rgb, 0, 0, 0, 4, t, 0, 0, 6, 6);
    pix::resample_bilinear(rgb, 0, 0, 4, 4, t, 0, 0, 0, 6);
    pix::resample_bilinear(rgb, 0, 0, 4, 4, t, 7, 0, 6, 6);
    pix::resample_box(rgb, 0, 0, 4, 4, t, 0, -1, 2, 2);
    pix::resample_box(rgb, 0, 0, 0, 0, t, 0, 0, 2, 2);
    EXPECT_EQ(bytes_of(t), before);
}

TEST(ResampleBilinear, CancelFlagStopsOnlyTheRgbPair) {
    const pix::bitmap rgb = filled(pix::pixel_rgb8, 8, 8, 10);
    std::atomic<bool> cancel{true};
    pix::bitmap t = filled(pix::pixel_rgb8, 4, 4, 0xab);
    // With the flag already set, the `rgb8` to `rgb8` pair writes nothing, while the `rgb8` to
    // `rgba8` pair below still writes its pixels.
    pix::resample_bilinear(rgb, 0, 0, 8, 8, t, 0, 0, 4, 4, &cancel);
    EXPECT_EQ(bytes_of(t), bytes(48, 0xab));

    pix::bitmap t5 = filled(pix::pixel_rgba8, 4, 4, 0xab);
    pix::resample_bilinear(rgb, 0, 0, 8, 8, t5, 0, 0, 4, 4, &cancel);
    EXPECT_EQ(t5.pixels()[0], 10);

    cancel = false;
    pix::resample_bilinear(rgb, 0, 0, 8, 8, t, 0, 0, 4, 4, &cancel);
    EXPECT_EQ(bytes_of(t), bytes(48, 10));
}

TEST(ResampleBox, AveragesTruncatedAndTakesTheLastAlpha) {
    // 4 x 2 to 2 x 1: boxes of 2 x 2.
    pix::bitmap rgb;
    ASSERT_TRUE(rgb.layout(pix::pixel_rgb8, 4, 2));
    const std::uint8_t px[] = {0, 10, 255, 1, 10, 255, 100, 0, 0, 200, 0, 0,
                               2, 11, 255, 3, 10, 254, 100, 0, 0, 201, 0, 1};
    std::memcpy(rgb.pixels(), px, sizeof px);
    pix::bitmap t = filled(pix::pixel_rgb8, 2, 1, 0);
    // First box: R (0+1+2+3)/4 = 1.5 becomes 1, G 41/4 becomes 10, B 1019/4 becomes 254. Second
    // box: R 601/4 becomes 150, and B 1/4 becomes 0. Every mean is truncated, not rounded.
    pix::resample_box(rgb, 0, 0, 4, 2, t, 0, 0, 2, 1);
    EXPECT_EQ(bytes_of(t), (bytes{1, 10, 254, 150, 0, 0}));

    pix::bitmap rgba;
    ASSERT_TRUE(rgba.layout(pix::pixel_rgba8, 2, 2));
    const std::uint8_t pa[] = {10, 20, 30, 1, 20, 20, 30, 2, 30, 20, 30, 3, 40, 21, 30, 4};
    std::memcpy(rgba.pixels(), pa, sizeof pa);
    pix::bitmap ta = filled(pix::pixel_rgba8, 1, 1, 0);
    // The colour channels are means (100/4 = 25, 81/4 = 20), but the alpha is 4, the last pixel's
    // value, not the mean of 2.5.
    pix::resample_box(rgba, 0, 0, 2, 2, ta, 0, 0, 1, 1);
    EXPECT_EQ(bytes_of(ta), (bytes{25, 20, 30, 4}));

    pix::bitmap wide;
    ASSERT_TRUE(wide.layout(pix::pixel_rgb16, 2, 1));
    const std::uint16_t pw[] = {65534, 1, 3, 65533, 2, 4};
    std::memcpy(wide.pixels(), pw, sizeof pw);
    pix::bitmap tw = filled(pix::pixel_rgb16, 1, 1, 0);
    // 65534 + 65533 = 131067 does not fit in 16 bits. The expected 65533 (131067/2 truncated)
    // shows that the sum is accumulated in a wider type.
    pix::resample_box(wide, 0, 0, 2, 1, tw, 0, 0, 1, 1);
    std::uint16_t out[3];
    std::memcpy(out, tw.pixels(), 6);
    EXPECT_EQ(out[0], 65533);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[2], 3);
}

TEST(ResampleBox, NeverDividesByZeroNorReadsOutside) {
    const pix::bitmap source = filled(pix::pixel_rgb8, 8, 2, 50);
    // Reducing across, enlarging down: the box is one row high.
    pix::bitmap t = filled(pix::pixel_rgb8, 2, 6, 0);
    // Eight columns to two gives boxes four wide, but two rows to six gives a box height under one
    // row. Every pixel still comes out 50.
    pix::resample_box(source, 0, 0, 8, 2, t, 0, 0, 2, 6);
    EXPECT_EQ(bytes_of(t), bytes(36, 50));
    // Enlarging both ways.
    pix::bitmap big = filled(pix::pixel_rgb8, 20, 5, 0);
    pix::resample_box(source, 0, 0, 8, 2, big, 0, 0, 20, 5);
    EXPECT_EQ(bytes_of(big), bytes(300, 50));
    // A source rectangle beyond the source is refused (ASan would see a read).
    pix::bitmap r = filled(pix::pixel_rgb8, 2, 2, 0xab);
    // These rectangles reach past the right edge, start at x = −1, and reach past the bottom edge;
    // each is refused, and the target keeps 0xab.
    pix::resample_box(source, 4, 0, 8, 2, r, 0, 0, 2, 2);
    pix::resample_box(source, -1, 0, 8, 2, r, 0, 0, 2, 2);
    pix::resample_box(source, 0, 1, 8, 2, r, 0, 0, 2, 2);
    EXPECT_EQ(bytes_of(r), bytes(12, 0xab));
    // Odd reductions whose last box reaches the border fold back inside.
    const pix::bitmap odd = filled(pix::pixel_rgb16, 7, 5, 0x11);
    pix::bitmap to = filled(pix::pixel_rgb16, 3, 2, 0);
    // 7 / 3 and 5 / 2 do not divide evenly, so the last boxes would cross the border. A uniform
    // source must still give 0x1111 in every sample.
    pix::resample_box(odd, 0, 0, 7, 5, to, 0, 0, 3, 2);
    EXPECT_EQ(bytes_of(to), bytes(36, 0x11));
}

TEST(Resample, ChoosesTheBoxOnlyForStrongReductions) {
    // Alternating black and white columns: the two operations differ.
    pix::bitmap source;
    ASSERT_TRUE(source.layout(pix::pixel_rgb8, 1000, 1));
    for (int x = 0; x < 1000; ++x) std::memset(source.pixels() + 3 * x, x % 2 ? 255 : 0, 3);
    // 1000 to 400 is a 2.5× reduction, and `resample` takes bilinear; 1000 to 399 is slightly
    // more, and it takes the box. The EXPECT_NE makes sure the two results differ, so the
    // comparison actually tells which operation was chosen.
    for (int dw : {400, 399}) {
        SCOPED_TRACE(dw);
        pix::bitmap chosen = filled(pix::pixel_rgb8, dw, 1, 0);
        pix::bitmap bilinear = filled(pix::pixel_rgb8, dw, 1, 0);
        pix::bitmap box = filled(pix::pixel_rgb8, dw, 1, 0);
        pix::resample(source, 0, 0, 1000, 1, chosen, 0, 0, dw, 1);
        pix::resample_bilinear(source, 0, 0, 1000, 1, bilinear, 0, 0, dw, 1);
        pix::resample_box(source, 0, 0, 1000, 1, box, 0, 0, dw, 1);
        EXPECT_NE(bytes_of(bilinear), bytes_of(box));
        EXPECT_EQ(bytes_of(chosen), bytes_of(dw == 400 ? bilinear : box));
    }
}

// The ratio is height over width: 0.75 leaves 160 x 120 unchanged, and `aspect_ratio(4, 3)` gives
// 0.75.
struct crop_case {
    int w, h;
    float ratio;
    bool rows;  // crop_rows_to_aspect, else crop_columns_to_aspect
    int new_w, new_h;
    int first;  // first kept row or column
};

TEST(Crop, ToAspectCentred) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Rows: 160 × 0.6666667 ≈ 106.67 gives 106 rows, first kept row (120 − 106) / 2 = 7, and 0.5
    // gives 80 rows from row 20. Columns: 160 / 1.5 ≈ 106.67 gives 106 columns from column 7. A
    // ratio that needs more rows or columns than there are, none at all, zero, negative or NaN
    // leaves the bitmap unchanged and the crop returns false.
    const crop_case cases[] = {
        {160, 120, 0.6666667f, true, 160, 106, 7},
        {160, 120, 0.75f, true, 160, 120, 0},     // already that ratio
        {160, 120, 0.75002f, true, 160, 120, 0},  // within 0.00003
        {160, 120, 0.8f, true, 160, 120, 0},      // would need 128 rows
        {160, 120, 0.5f, true, 160, 80, 20},
        {160, 120, 0.001f, true, 160, 120, 0},  // no rows left: unchanged
        {160, 120, 0.0f, true, 160, 120, 0},
        {160, 120, -1.0f, true, 160, 120, 0},
        {160, 120, nan, true, 160, 120, 0},
        {120, 160, 1.5f, false, 106, 160, 7},
        {120, 160, 1.3333334f, false, 120, 160, 0},
        {120, 160, 1.0f, false, 120, 160, 0},  // would need 160 columns
        {120, 160, 1e9f, false, 120, 160, 0},  // no columns left
        {120, 160, nan, false, 120, 160, 0},
        {5, 1, 0.0f, false, 5, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " ratio " << c.ratio
                                        << (c.rows ? " rows" : " columns"));
        // Grey pixels numbered by their row (row crops) or column (column crops).
        pix::bitmap b;
        ASSERT_TRUE(b.layout(pix::pixel_grey8, c.w, c.h));
        // Each pixel holds its own row or column number, so the first and last pixels after the
        // crop give the first kept index and show that the kept span is contiguous.
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) b.row(y)[x] = static_cast<std::uint8_t>(c.rows ? y : x);
        const bool changed =
            c.rows ? pix::crop_rows_to_aspect(b, c.ratio) : pix::crop_columns_to_aspect(b, c.ratio);
        EXPECT_EQ(changed, c.new_w != c.w || c.new_h != c.h);
        ASSERT_EQ(b.width(), c.new_w);
        ASSERT_EQ(b.height(), c.new_h);
        EXPECT_EQ(b.pixels()[0], c.first);
        const int last = c.rows ? b.row(b.height() - 1)[0] : b.row(0)[b.width() - 1];
        EXPECT_EQ(last, c.first + (c.rows ? c.new_h : c.new_w) - 1);
    }
}

TEST(Crop, BorrowedPixelsStayAndTheResultIsOwned) {
    std::vector<std::uint8_t> pixels(160 * 120 * 3, 9);
    pix::bitmap b;
    ASSERT_TRUE(b.borrow(pix::pixel_rgb8, 160, 120, pixels));
    // 160 × (2/3) gives 106 rows. The crop leaves the bitmap owning its pixels and the borrowed
    // vector's first byte unchanged.
    ASSERT_TRUE(pix::crop_rows_to_aspect(b, pix::aspect_ratio(3, 2)));
    EXPECT_EQ(b.height(), 106);
    EXPECT_TRUE(b.owns());
    EXPECT_EQ(pixels.front(), 9);

    EXPECT_FLOAT_EQ(pix::aspect_ratio(4, 3), 0.75f);
    EXPECT_EQ(pix::aspect_ratio(0, 3), 0.0f);
    pix::bitmap empty;
    // An empty bitmap is never cropped; both crops return false.
    EXPECT_FALSE(pix::crop_rows_to_aspect(empty, 0.5f));
    EXPECT_FALSE(pix::crop_columns_to_aspect(empty, 0.5f));
}

}  // namespace
