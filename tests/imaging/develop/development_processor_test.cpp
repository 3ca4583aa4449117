/*
 * Tests development_processor, its filter helpers and for_each_row_band. Most tests go through
 * develop(), which copies a bitmap into source, calls prepare, lets a lambda change the filters,
 * then runs over the whole area. Passing a kept processor lets a test read the state that prepare
 * and run leave behind, such as sharpen_image, applied_unsharp and the derived white balance.
 * Results are compared as 0..1 samples, with 16-bit values scaled by 65534.
 */
#include "imaging/develop/development_processor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/parallel_rows.h"

namespace {

// Reads through memcpy so a 16-bit sample at any byte offset loads without an alignment
// requirement; store16 writes the same way.
std::uint16_t load16(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
void store16(std::uint8_t* p, std::uint16_t v) {
    std::memcpy(p, &v, 2);
}

// A w x h bitmap of the type whose samples follow a fixed pattern.
pix::bitmap pattern(pix::pixel_type type, int w, int h) {
    pix::bitmap b;
    EXPECT_TRUE(b.layout(type, w, h));
    const int max = pix::max_sample(type);
    const int channels = b.channels();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < channels; ++c) {
                // Values run from 0 to max: for x=1, y=0, c=0 in an 8-bit bitmap, (37 % 101) * 255
                // / 100 gives 94.
                const int v = ((x * 37 + y * 91 + c * 53) % 101) * max / 100;
                const std::size_t at = (static_cast<std::size_t>(y) * w + x) * channels + c;
                if (max == 255)
                    b.pixels()[at] = static_cast<std::uint8_t>(v);
                else
                    store16(b.pixels() + 2 * at, static_cast<std::uint16_t>(v));
            }
        }
    }
    return b;
}

// Develops a copy of `in` into a new bitmap of type `out_type`, with `set`
// adjusting the filters after prepare.
template <typename Set>
pix::bitmap develop(const pix::bitmap& in, pix::pixel_type out_type, Set set,
                    pix::development_processor* keep = nullptr) {
    pix::development_processor local;
    // A kept processor is used when given, so the caller can inspect it after the run.
    pix::development_processor& p = keep ? *keep : local;
    EXPECT_TRUE(p.source.copy_from(in));
    // prepare comes before set, so the lambda's filter values are not overwritten by it.
    p.prepare();
    set(p);
    pix::bitmap out;
    EXPECT_TRUE(out.layout(out_type, in.width(), in.height()));
    const pix::rect area{0, 0, in.width(), in.height()};
    p.run(area, out, area);
    return out;
}

void no_change(pix::development_processor&) {}

float sample(const pix::bitmap& b, int x, int y, int c) {
    const std::uint8_t* p = b.row(y) + x * b.bytes_per_pixel();
    // 16-bit samples are scaled by 65534, not 65535, to match the processor's output scale.
    return b.type() == pix::pixel_rgb16 ? load16(p + 2 * c) / 65534.0f : p[c] / 255.0f;
}

TEST(DevelopmentProcessor, ResetFiltersReproduceTheSource) {
    struct type_case {
        pix::pixel_type in, out;
        float tolerance;
    };
    // Tolerance is 4e-4 when the output is 16-bit and grows by one 8-bit step when the output is
    // 8-bit; for the RGBA input only the first three channels are compared.
    for (const type_case c : {type_case{pix::pixel_rgb16, pix::pixel_rgb16, 4e-4f},
                              type_case{pix::pixel_rgb8, pix::pixel_rgb16, 4e-4f},
                              type_case{pix::pixel_rgb16, pix::pixel_rgb8, 1.0f / 255 + 4e-4f},
                              type_case{pix::pixel_rgba8, pix::pixel_rgb8, 1.0f / 255 + 4e-4f}}) {
        SCOPED_TRACE(testing::Message() << c.in << " -> " << c.out);
        const pix::bitmap in = pattern(c.in, 13, 7);
        const pix::bitmap out = develop(in, c.out, no_change);
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 13; ++x) {
                for (int k = 0; k < 3; ++k) {
                    ASSERT_NEAR(sample(out, x, y, k), sample(in, x, y, k), c.tolerance);
                }
            }
        }
    }
}

TEST(DevelopmentProcessor, AreasAndUnsupportedTypes) {
    const pix::bitmap in = pattern(pix::pixel_rgb8, 6, 4);
    pix::development_processor p;
    ASSERT_TRUE(p.source.copy_from(in));
    p.prepare();
    pix::bitmap out;
    ASSERT_TRUE(out.layout(pix::pixel_rgb8, 4, 4));
    std::memset(out.pixels(), 7, out.total_bytes());
    // Source area (2,1) of size 2 x 2 lands at (1,2) in the destination, so source (2,1) maps to
    // (1,2) and (3,2) to (2,3).
    p.run({2, 1, 2, 2}, out, {1, 2, 2, 2});
    EXPECT_NEAR(sample(out, 1, 2, 0), sample(in, 2, 1, 0), 2.0f / 255);
    EXPECT_NEAR(sample(out, 2, 3, 2), sample(in, 3, 2, 2), 2.0f / 255);
    EXPECT_EQ(out.row(0)[0], 7);

    // An area outside a bitmap, or a grey destination, develops nothing.
    p.run({5, 0, 2, 2}, out, {0, 0, 2, 2});
    pix::bitmap grey;
    ASSERT_TRUE(grey.layout(pix::pixel_grey8, 6, 4));
    std::memset(grey.pixels(), 9, grey.total_bytes());
    p.run({0, 0, 6, 4}, grey, {0, 0, 6, 4});
    EXPECT_EQ(out.row(0)[0], 7);
    EXPECT_EQ(grey.row(3)[5], 9);
}

TEST(DevelopmentProcessor, ConvolutionWindowStartsAtThePixelAndReflects) {
    pix::bitmap src;
    ASSERT_TRUE(src.layout(pix::pixel_rgb8, 4, 1));
    const std::uint8_t px[] = {0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255};
    std::memcpy(src.pixels(), px, sizeof px);
    pix::bitmap dst;
    ASSERT_TRUE(dst.layout(pix::pixel_grey16, 4, 1));
    pix::convolution_kernel k;
    k.set_smooth3();
    // Two black pixels then two white. At x=0 the window covers x=0..2, giving 6/32; at x=1 it
    // covers 1..3, giving 26/32; from x=2 the reflected window holds only white.
    pix::convolve_luminance(k, src, dst, 4, 1);
    // Column weights 6, 20, 6 (the single row repeats).
    EXPECT_EQ(load16(dst.pixels() + 0), static_cast<int>(6.0f / 32 * 65534));
    EXPECT_EQ(load16(dst.pixels() + 2), static_cast<int>(26.0f / 32 * 65534));
    EXPECT_EQ(load16(dst.pixels() + 4), 65534);
    EXPECT_EQ(load16(dst.pixels() + 6), 65534);
}

// With 2500 rows, the luminance blur gets two extra grey passes, one for each full thousand rows,
// on top of the first.
TEST(DevelopmentProcessor, TallSourcesBlurOnceMorePerThousandRows) {
    const pix::bitmap in = pattern(pix::pixel_rgb8, 3, 2500);
    pix::development_processor p;
    develop(
        in, pix::pixel_rgb8, [](auto& dp) { dp.hsl.unsharp_mask.amount = 50; }, &p);
    // A sharpening amount with the radius left alone comes out with radius 0.5.
    EXPECT_EQ(p.hsl.unsharp_mask.radius, 0.5);
    ASSERT_EQ(p.sharpen_image.height(), 2500);

    pix::convolution_kernel k;
    k.set_smooth3();
    pix::bitmap expected, pass;
    ASSERT_TRUE(expected.layout(pix::pixel_grey16, 3, 2500));
    pix::convolve_luminance(k, in, expected, 3, 2500);
    for (int n = 0; n < 2; ++n) {
        ASSERT_TRUE(pass.copy_from(expected));
        pix::convolve_grey16(k, pass, expected, 3, 2500);
    }
    EXPECT_EQ(0, std::memcmp(expected.pixels(), p.sharpen_image.pixels(), expected.total_bytes()));
}

TEST(DevelopmentProcessor, UnchangedSharpeningIsNotRebuilt) {
    const pix::bitmap in = pattern(pix::pixel_rgb8, 8, 8);
    pix::development_processor p;
    const pix::bitmap first = develop(
        in, pix::pixel_rgb8, [](auto& dp) { dp.hsl.unsharp_mask.amount = 100; }, &p);
    // Sharpening changes only pixels brighter than their surroundings.
    const pix::bitmap plain = develop(in, pix::pixel_rgb8, no_change);
    EXPECT_NE(0, std::memcmp(first.pixels(), plain.pixels(), first.total_bytes()));

    // Overwrites the kept blur so a rebuild would show as a changed byte.
    std::memset(p.sharpen_image.pixels(), 0xAB, p.sharpen_image.total_bytes());
    pix::bitmap out;
    ASSERT_TRUE(out.layout(pix::pixel_rgb8, 8, 8));
    // The settings are unchanged, so the run must reuse the blur instead of building it again.
    p.run({0, 0, 8, 8}, out, {0, 0, 8, 8});
    EXPECT_EQ(p.sharpen_image.pixels()[5], 0xAB);
}

TEST(DevelopmentProcessor, NegativeUnsharpAmountBecomesSoften) {
    const pix::bitmap in = pattern(pix::pixel_rgb8, 8, 8);
    pix::development_processor p;
    const pix::bitmap out = develop(
        in, pix::pixel_rgb8,
        [](auto& dp) {
            // A negative sharpening amount is turned into a soften of the opposite amount, with no
            // blur image built; with radius 0 the output matches an undeveloped one.
            dp.hsl.unsharp_mask.amount = -20;
            dp.hsl.unsharp_mask.radius = 0;
        },
        &p);
    EXPECT_EQ(p.hsl.soften.amount, 20);
    EXPECT_EQ(p.hsl.soften.radius, 0);
    EXPECT_TRUE(p.sharpen_image.empty());
    const pix::bitmap plain = develop(in, pix::pixel_rgb8, no_change);
    EXPECT_EQ(0, std::memcmp(out.pixels(), plain.pixels(), out.total_bytes()));
}

TEST(DevelopmentProcessor, VignetteMask) {
    pix::bitmap mask;
    ASSERT_TRUE(mask.layout(pix::pixel_grey16, 3000, 2000));
    // Built for a 3000 x 2000 mask at amount 0.
    pix::build_vignette_mask(0.0, mask);
    const auto at = [&](int x, int y) { return load16(mask.row(y) + 2 * x); };
    // Centre (1499, 999): nothing within 1499 pixels, most at the corners.
    EXPECT_EQ(at(1499, 999), 0);
    EXPECT_EQ(at(0, 999), 0);
    EXPECT_EQ(at(1499 + 1499, 999), 0);
    EXPECT_GT(at(0, 0), 0);
    EXPECT_GT(at(0, 0), at(300, 0));
    EXPECT_GE(at(2999, 1999), at(0, 0));
    // The mask peaks at no more than 65280.
    EXPECT_LE(at(0, 0), 65280);

    // Developing with amount -100 darkens the corners, not the centre.
    const pix::bitmap in = [] {
        pix::bitmap b;
        EXPECT_TRUE(b.layout(pix::pixel_rgb8, 40, 30));
        std::memset(b.pixels(), 200, b.total_bytes());
        return b;
    }();
    const pix::bitmap out =
        develop(in, pix::pixel_rgb8, [](auto& dp) { dp.hsl.vignetting_filter.amount = -100; });
    EXPECT_NEAR(sample(out, 19, 14, 1), 200 / 255.0f, 2.0f / 255);
    EXPECT_LT(sample(out, 0, 0, 1), 150 / 255.0f);
}

TEST(DevelopmentProcessor, TemperatureShifts) {
    const pix::bitmap in = pattern(pix::pixel_rgb8, 4, 4);
    struct temperature_case {
        double temperature;
        bool shifted;
    };
    for (const auto c : {temperature_case{5000, false}, temperature_case{6000, true},
                         temperature_case{1000, true}, temperature_case{50000, true}}) {
        SCOPED_TRACE(c.temperature);
        pix::development_processor p;
        develop(
            in, pix::pixel_rgb8, [&](auto& dp) { dp.hsl.temperature = c.temperature; }, &p);
        EXPECT_EQ(p.hsl.white_balance_cb != 0.0f || p.hsl.white_balance_cr != 0.0f, c.shifted);
    }
    // Outside the table the nearest end applies.
    pix::development_processor low, lowest;
    develop(
        in, pix::pixel_rgb8, [](auto& dp) { dp.hsl.temperature = 2000; }, &low);
    develop(
        in, pix::pixel_rgb8, [](auto& dp) { dp.hsl.temperature = -1e300; }, &lowest);
    // 2000 and -1e300 give the same shift, so both are clamped to the table's low end.
    EXPECT_EQ(low.hsl.white_balance_cb, lowest.hsl.white_balance_cb);
}

TEST(DevelopmentProcessor, CancelledRunStops) {
    const pix::bitmap in = pattern(pix::pixel_rgb8, 8, 8);
    // The flag is set before the run starts, so the blur never finishes.
    std::atomic<bool> cancel{true};
    pix::development_processor p;
    p.cancel_flag = &cancel;
    pix::bitmap out = develop(
        in, pix::pixel_rgb8, [](auto& dp) { dp.hsl.unsharp_mask.amount = 10; }, &p);
    // A radius of -1 marks the blur as not applied, which forces it to be built on the next run.
    EXPECT_EQ(p.applied_unsharp.radius, -1.0);  // the cancelled blur is rebuilt next time
}

}  // namespace

namespace {

TEST(DevelopmentProcessor, AutoLevelTakesThePercentilesOfTheGreyHistogram) {
    pix::development_processor p;
    ASSERT_TRUE(p.source.layout(pix::pixel_rgb8, 100, 1));
    for (int x = 0; x < 100; ++x) std::memset(p.source.row(0) + 3 * x, 50 + x, 3);
    p.prepare();
    p.auto_level();
    // auto_level changes nothing until enable_auto_level is set.
    EXPECT_FALSE(p.rgb.enable_level && p.rgb.rgb_level.in_black != 0.0);  // not asked for
    p.rgb.enable_auto_level = true;
    p.auto_level();
    EXPECT_TRUE(p.rgb.enable_level);
    // Grey 50..149: one pixel each; the running count passes 1 at 51 and, from
    // the top, at 148.
    EXPECT_DOUBLE_EQ(p.rgb.rgb_level.in_black, 50.0 / 256);
    EXPECT_DOUBLE_EQ(p.rgb.rgb_level.in_white, 147.0 / 256);
    // The midpoint lies halfway between black and white: (147 - 50) / 512 + 50 / 256.
    EXPECT_DOUBLE_EQ(p.rgb.rgb_level.midpoint, (147.0 - 50.0) / 512 + 50.0 / 256);
}

}  // namespace

namespace {

// Covers one row, tall and narrow, square, and very wide rows; each row must be visited exactly
// once in all of them.
TEST(ParallelRows, EveryRowOnceWhateverTheSize) {
    for (auto [rows, width] :
         {std::pair{1, 10}, std::pair{7, 1 << 20}, std::pair{1000, 1000}, std::pair{3, 1 << 18}}) {
        // Atomic counters, because bands may be run at the same time.
        std::vector<std::atomic<int>> seen(static_cast<std::size_t>(rows));
        pix::for_each_row_band(rows, static_cast<std::size_t>(width), [&](int first, int end) {
            for (int r = first; r < end; ++r) seen[static_cast<std::size_t>(r)]++;
        });
        for (const auto& s : seen) EXPECT_EQ(s.load(), 1);
    }
}

TEST(DevelopmentProcessor, LargeImagesDevelopAsPixelByPixel) {
    const pix::bitmap in = pattern(pix::pixel_rgb16, 650, 480);  // a part block at the row end
    pix::development_processor p;
    const pix::bitmap out = develop(
        in, pix::pixel_rgb16,
        [](auto& dp) {
            dp.hsl.all_hsl.saturation = 19;
            dp.rgb.gamma = 0.66;
            dp.hsl.levels_enabled = true;
            dp.hsl.levels.in_black = 0.1;
        },
        &p);
    // Every 7th row and 5th column is checked against develop_pixel on the processor's hsl
    // settings, with its result scaled by 65534 and truncated the way the output is.
    for (int y = 0; y < 480; y += 7) {
        for (int x = 0; x < 650; x += 5) {
            float o[3];
            pix::develop_pixel(p.hsl, sample(in, x, y, 0), sample(in, x, y, 1), sample(in, x, y, 2),
                               0, 0, 0, o[0], o[1], o[2]);
            for (int k = 0; k < 3; ++k) {
                ASSERT_EQ(load16(out.row(y) + 6 * x + 2 * k),
                          static_cast<std::uint16_t>(o[k] * 65534.0f));
            }
        }
    }
}

}  // namespace
