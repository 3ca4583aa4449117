/*
 * Tests histogram building over a bitmap region, together with the statistics, ranges and
 * percentiles read from one histogram. It also covers classifying grey values as shadow, midtone
 * or highlight, and drawing a histogram as bars. A histogram_set is filled per channel plus grey
 * by build_histograms, which also counts each sampled pixel's class and its percentages. A reused
 * set starts again on each build rather than adding to earlier counts. The histogram tests fill
 * bins, total and bin_count by hand before calling the statistics, range and percentile functions.
 */
#include "imaging/histogram.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Writes the colour as three bytes per pixel over pixel_count pixels, starting at pixels().
pix::bitmap filled_rgb(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    pix::bitmap bm;
    EXPECT_TRUE(bm.layout(pix::pixel_rgb8, w, h));
    for (std::size_t i = 0; i < bm.pixel_count(); ++i) {
        bm.pixels()[i * 3] = r;
        bm.pixels()[i * 3 + 1] = g;
        bm.pixels()[i * 3 + 2] = b;
    }
    return bm;
}

// A midtone width of 32 makes the midtone band 96..160 (see ClassifiesGreyValues), so pure red's
// grey of 76 lands in no class.
pix::histogram_set auto_levels_set() {
    pix::histogram_set set;
    set.midtone_width = 32;
    return set;
}

TEST(Histograms, CountChannelsGreyAndClasses) {
    const pix::bitmap red = filled_rgb(4, 4, 255, 0, 0);
    pix::histogram_set set = auto_levels_set();
    // The region is the whole 4 x 4 bitmap with fraction 1.0, so all 16 pixels are counted.
    pix::build_histograms(red, 0, 0, 4, 4, 1.0f, set);
    EXPECT_EQ(set.red.bins[255], 16u);
    EXPECT_EQ(set.green.bins[0], 16u);
    EXPECT_EQ(set.blue.bins[0], 16u);
    EXPECT_EQ(set.grey.bins[76], 16u);  // (30 x 255) / 100
    EXPECT_EQ(set.classified_count, 16u);
    EXPECT_EQ(set.shadow_count + set.highlight_count + set.midtone_count, 0u);
    EXPECT_EQ(set.shadow_percentage, 0.0f);
    // The reversed histogram mirrors the bins: red's bin 255 appears as bin 0.
    EXPECT_EQ(set.red_reversed.bins[0], set.red.bins[255]);
    EXPECT_EQ(set.red.total, 16u);
    EXPECT_EQ(set.red.bin_count, 256u);
    EXPECT_EQ(set.red.mean, 255u);
    EXPECT_EQ(set.red.maximum_bin, 255u);
    EXPECT_EQ(set.red.minimum_bin, 0u);

    const pix::bitmap black = filled_rgb(2, 2, 0, 0, 0);
    pix::build_histograms(black, 0, 0, 2, 2, 1.0f, set);
    EXPECT_EQ(set.red.bins[0], 4u);
    EXPECT_EQ(set.red.bins[255], 0u);  // the reused set starts again
    EXPECT_EQ(set.grey.bins[0], 0u);   // black pixels stay out of the grey histogram
    EXPECT_EQ(set.grey.total, 4u);     // but its total counts them
    EXPECT_EQ(set.shadow_count, 4u);
    // All 4 classified pixels are shadows: 4 / 4 gives 100 percent.
    EXPECT_EQ(set.shadow_percentage, 100.0f);
    EXPECT_EQ(set.red.mean, 0u);
}

TEST(Histograms, ReusedSetGivesTheSameMeans) {
    const pix::bitmap grey = filled_rgb(8, 8, 100, 100, 100);
    pix::histogram_set set = auto_levels_set();
    // A fraction of 0.25 over the 64 pixels samples 4 of them, which is the total below.
    pix::build_histograms(grey, 0, 0, 8, 8, 0.25f, set);
    EXPECT_EQ(set.red.total, 4u);
    EXPECT_EQ(set.grey.mean, 100u);
    pix::build_histograms(grey, 0, 0, 8, 8, 0.25f, set);
    EXPECT_EQ(set.grey.mean, 100u);
    // The second build over the same set gives 4, not 8: class counts restart along with the bins.
    EXPECT_EQ(set.classified_count, 4u);
    EXPECT_EQ(set.midtone_count, 4u);
}

TEST(Histograms, TypesWithoutGreyKeepThePreviousGrey) {
    pix::bitmap g16;
    ASSERT_TRUE(g16.layout(pix::pixel_grey16, 2, 1));
    const std::uint16_t v[2] = {0x8000, 0xFF00};
    std::memcpy(g16.pixels(), v, sizeof v);
    pix::histogram_set set = auto_levels_set();
    pix::build_histograms(g16, 0, 0, 2, 1, 1.0f, set);
    // For 16-bit grey the red bins take the high byte: 0x8000 goes to bin 0x80 and 0xFF00 to bin
    // 0xFF.
    EXPECT_EQ(set.red.bins[0x80], 1u);
    EXPECT_EQ(set.red.bins[0xFF], 1u);
    EXPECT_EQ(set.grey.bins[0], 2u);  // no grey conversion: 0 throughout
}

TEST(Histograms, StatisticsSumInSixtyFourBits) {
    pix::histogram h;
    h.bin_count = 256;
    h.bins[255] = 0x40000000u;  // 255 x 2^30 overflows 32 bits
    h.total = 0x40000000u;
    h.mean = 77;  // a stale value is not added onto
    pix::compute_histogram_stats(h);
    EXPECT_EQ(h.mean, 255u);
    EXPECT_EQ(h.maximum_bin, 255u);
    EXPECT_EQ(h.minimum_bin, 0u);
}

TEST(Histograms, RangeAndPercentiles) {
    pix::histogram h;
    h.bin_count = 256;
    h.total = 1000;
    h.bins[3] = 10;
    h.bins[100] = 980;
    h.bins[250] = 10;
    unsigned low = 99;
    int high = 99;
    // 0.0001 x 1000 truncates to t = 0, so the range runs from the first occupied bin to the last.
    // At 0.05, t = 50 and the end bins' 10 counts fall below it, leaving only bin 100.
    pix::find_histogram_range(h, 0.0001, low, high);  // t = 0
    EXPECT_EQ(low, 3u);
    EXPECT_EQ(high, 250);
    pix::find_histogram_range(h, 0.05, low, high);  // t = 50
    EXPECT_EQ(low, 100u);
    EXPECT_EQ(high, 100);

    EXPECT_EQ(pix::lower_percentile_bin(h, 0.0001f), 3);
    EXPECT_EQ(pix::upper_percentile_bin(h, 0.0001f), 250);
    double f = -1;
    pix::lower_percentile_fraction(h, 0.0001, f);
    // The fractions come out one below the bin over 256: bin 3 gives 2/256 and bin 250 gives
    // 249/256.
    EXPECT_DOUBLE_EQ(f, 2.0 / 256.0);
    pix::upper_percentile_fraction(h, 0.0001, f);
    EXPECT_DOUBLE_EQ(f, 249.0 / 256.0);

    pix::histogram empty;
    empty.bin_count = 256;
    // On an empty histogram the bin percentiles fall back to the ends, 0 and 255. The fraction and
    // range calls leave their outputs untouched.
    EXPECT_EQ(pix::lower_percentile_bin(empty, 0.1f), 0);
    EXPECT_EQ(pix::upper_percentile_bin(empty, 0.1f), 255);
    f = -1;
    pix::upper_percentile_fraction(empty, 0.1, f);
    EXPECT_EQ(f, -1);
    pix::find_histogram_range(empty, 0.1, low, high);
    EXPECT_EQ(low, 100u);  // unchanged
}

TEST(Histograms, ClassifiesGreyValues) {
    pix::histogram_set set;
    // Shadow covers 0..10 and highlight covers 255 - 5 = 250 and up. Midtone is 128 ± 32, so
    // 96..160. Anything else is grey_other.
    set.shadow_level = 10;
    set.highlight_margin = 5;
    set.midtone_width = 32;
    const struct {
        std::uint8_t grey;
        pix::grey_class expected;
    } cases[] = {{0, pix::grey_shadow},    {10, pix::grey_shadow},     {11, pix::grey_other},
                 {96, pix::grey_midtone},  {160, pix::grey_midtone},   {161, pix::grey_other},
                 {250, pix::grey_highlight}, {255, pix::grey_highlight}};
    for (const auto& c : cases) EXPECT_EQ(pix::classify_grey(set, c.grey), c.expected) << +c.grey;

    const std::uint8_t white[4] = {255, 255, 255, 255};
    EXPECT_EQ(pix::classify_pixel(set, pix::pixel_rgba8, white), pix::grey_highlight);
    pix::count_pixel(set, pix::pixel_rgba8, white);
    // One highlight and one midtone give 2 classified, each 1 / 2 = 50 percent.
    pix::count_grey(set, 128);
    EXPECT_EQ(set.classified_count, 2u);
    EXPECT_EQ(set.highlight_percentage, 50.0f);
    EXPECT_EQ(set.midtone_percentage, 50.0f);
}

TEST(Histograms, DrawsBarsScaledByTheInnerBins) {
    pix::histogram h;
    h.bin_count = 256;
    h.bins[0] = 1000;  // an end bin does not set the scale
    h.bins[128] = 50;
    h.bins[129] = 25;
    pix::bitmap target;
    ASSERT_TRUE(target.layout(pix::pixel_rgba8, 256, 100));
    std::memset(target.pixels(), 0, target.total_bytes());
    pix::draw_histogram(h, {0, 0, 0, 255}, {255, 255, 255, 255}, target);

    auto bar_height = [&](int column) {
        int n = 0;
        // A column's bar height is the run of opaque pixels counted upward from the bottom row.
        for (int y = 99; y >= 0 && target.row(y)[column * 4 + 3] == 255; --y) ++n;
        return n;
    };
    EXPECT_EQ(bar_height(128), 99);  // 2 x 50 capped at height - 1
    EXPECT_EQ(bar_height(129), 50);
    EXPECT_EQ(bar_height(0), 99);
    EXPECT_EQ(bar_height(1), 0);
    EXPECT_EQ(target.row(99)[128 * 4], 127);  // trunc(255 / 256 x 128)

    pix::bitmap rgb = filled_rgb(4, 4, 1, 2, 3);
    pix::draw_histogram(h, {0, 0, 0, 255}, {255, 255, 255, 255}, rgb);
    EXPECT_EQ(rgb.pixels()[0], 1);  // only RGBA targets are drawn into
}

}  // namespace
