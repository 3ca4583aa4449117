/*
 * Checks compute_box_geometry, which sizes an output for a box and picks the part of the source to
 * sample, on a table of ordinary, degenerate and extreme sizes. Then resize_to_box and fill_bitmap
 * are checked against pix::resample of that same part into a bitmap of the same size, so their
 * bytes must match exactly, along with their buffer reuse and their handling of empty input.
 */
#include "imaging/box_geometry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "bitmap_helpers.h"
#include "imaging/resample.h"

namespace {

using bytes = std::vector<std::uint8_t>;
using pix::test::bytes_of;

// Each pixel's samples follow its column and row, so regions of the source differ and sampling the
// wrong part would change the output bytes.
pix::bitmap pattern(int w, int h) {
    pix::bitmap b;
    EXPECT_TRUE(b.layout(pix::pixel_rgb8, w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = b.row(y) + 3 * x;
            p[0] = static_cast<std::uint8_t>(x * 3);
            p[1] = static_cast<std::uint8_t>(y * 5);
            p[2] = static_cast<std::uint8_t>(x * y);
        }
    return b;
}

// One case: source and box sides, the options, and the expected output size and sampled rectangle.
struct geometry_row {
    const char* what;
    int sw, sh, bw, bh;
    pix::box_options options;
    int width, height;  // the output
    pix::rect source;   // the part sampled
};

// The four option sets the table uses; fill differs from fit only in its first field.
constexpr pix::box_options fit{true, false, false};
constexpr pix::box_options fit_swap{true, true, false};
constexpr pix::box_options fit_long{true, false, true};
constexpr pix::box_options fill{false, false, false};

// Fill crops the source to the box's shape around its centre: 4000 x 3000 into a square samples
// 3000 x 3000 from x = 500. Sizes truncate: 3000 x 4000 with the 1200 x 800 box turned to 800 x
// 1200 gives 800 x (4000 x 800 / 3000) = 800 x 1066. The long-side option may pass the box's other
// side: 3000 x 2000 into 1000 x 500 gives 1000 x 666, while plain fit gives 750 x 500. The fill of
// a 100000 x 1 line into 1 x 100000 samples the single central pixel at x = 49999.
const geometry_row geometry_table[] = {
    {"landscape fits a square", 4000, 3000, 1000, 1000, fit, 1000, 750, {0, 0, 4000, 3000}},
    {"long side only, same", 4000, 3000, 1000, 1000, fit_long, 1000, 750, {0, 0, 4000, 3000}},
    {"fill cuts the sides", 4000, 3000, 1000, 1000, fill, 1000, 1000, {500, 0, 3000, 3000}},
    {"portrait into a wide box", 3000, 4000, 1200, 800, fit, 600, 800, {0, 0, 3000, 4000}},
    {"portrait turns the box", 3000, 4000, 1200, 800, fit_swap, 800, 1066, {0, 0, 3000, 4000}},
    {"long side beyond the box", 3000, 2000, 1000, 500, fit_long, 1000, 666, {0, 0, 3000, 2000}},
    {"fit brought inside by height", 3000, 2000, 1000, 500, fit, 750, 500, {0, 0, 3000, 2000}},
    {"square into a square", 500, 500, 100, 100, fit, 100, 100, {0, 0, 500, 500}},
    {"fill of a portrait", 300, 400, 100, 100, fill, 100, 100, {0, 50, 300, 300}},
    {"swap needs a portrait source", 4000, 3000, 800, 1200, fit_swap, 800, 600, {0, 0, 4000, 3000}},
    // Mends: no output for sides below 1; at least one pixel a side; the pixel cap.
    {"zero source width", 0, 3000, 100, 100, fit, 0, 0, {}},
    {"negative source height", 10, -3, 100, 100, fill, 0, 0, {}},
    {"zero box width", 4000, 3000, 0, 100, fit, 0, 0, {}},
    {"negative box height", 4000, 3000, 100, -1, fill, 0, 0, {}},
    {"a line keeps one row", 10000, 1, 100, 100, fit, 100, 1, {0, 0, 10000, 1}},
    {"a column keeps one column", 1, 10000, 100, 100, fit, 1, 100, {0, 0, 1, 10000}},
    {"fill of a line", 100000, 1, 1, 100000, fill, 1, 100000, {49999, 0, 1, 1}},
    {"fill of a column", 1, 100000, 100000, 1, fill, 100000, 1, {0, 49999, 1, 1}},
};

TEST(BoxGeometry, TableOfBoxes) {
    for (const geometry_row& r : geometry_table) {
        SCOPED_TRACE(r.what);
        // Starting every field at -1 shows the function writes both rectangles, even when it
        // returns 0 and leaves them empty.
        pix::rect source{-1, -1, -1, -1}, output{-1, -1, -1, -1};
        const int width =
            pix::compute_box_geometry(r.sw, r.sh, r.bw, r.bh, r.options, source, output);
        EXPECT_EQ(width, r.width);
        // The output rectangle always starts at the origin, and its width is the value returned.
        EXPECT_EQ(output, (pix::rect{0, 0, r.width, r.height}));
        EXPECT_EQ(source, r.source);
    }
}

// Boxes at the int limits: the output stays within the pixel cap, each side at
// least 1, the proportions kept, and the sampled part inside the source.
TEST(BoxGeometry, OutputWithinThePixelCap) {
    struct row {
        int sw, sh, bw, bh;
        pix::box_options options;
    };
    // Sides up to INT_MAX, where a plain product of sides or a scaled side would overflow int.
    const row table[] = {
        {4000, 3000, INT_MAX, INT_MAX, fit},  {4000, 3000, INT_MAX, INT_MAX, fill},
        {1, 100000, 1, INT_MAX, fit_long},    {INT_MAX, 1, INT_MAX, 1, fit},
        {INT_MAX, INT_MAX, INT_MAX, 1, fill}, {1, INT_MAX, INT_MAX, INT_MAX, fit_swap},
        {30000, 20000, 40000, 40000, fit},    {3, 2, 1000000, 1000000, fit_long},
    };
    for (const row& r : table) {
        SCOPED_TRACE(testing::Message() << r.sw << "x" << r.sh << " into " << r.bw << "x" << r.bh);
        pix::rect source, output;
        const int width =
            pix::compute_box_geometry(r.sw, r.sh, r.bw, r.bh, r.options, source, output);
        EXPECT_EQ(width, output.width);
        EXPECT_GE(output.width, 1);
        EXPECT_GE(output.height, 1);
        // Products and sums are taken in 64 bits so the checks themselves cannot overflow.
        EXPECT_LE(std::int64_t{output.width} * output.height, pix::max_pixel_count);
        EXPECT_GE(source.x, 0);
        EXPECT_GE(source.y, 0);
        EXPECT_GE(source.width, 1);
        EXPECT_GE(source.height, 1);
        EXPECT_LE(std::int64_t{source.x} + source.width, r.sw);
        EXPECT_LE(std::int64_t{source.y} + source.height, r.sh);
    }
    pix::rect source, output;
    // A 30000 x 20000 source fit into a 40000-pixel box must keep its 1.5 ratio within 0.001,
    // whatever shrinking the pixel cap forces.
    pix::compute_box_geometry(30000, 20000, 40000, 40000, fit, source, output);
    EXPECT_NEAR(static_cast<double>(output.width) / output.height, 1.5, 0.001);
}

TEST(BoxGeometry, ResizeToBoxScalesAndReusesAFittingBuffer) {
    const pix::bitmap source = pattern(400, 300);
    pix::bitmap d;
    // 400 x 300 fit into 100 x 100 gives 100 x 75 from the whole source, byte for byte the same as
    // a direct resample.
    pix::resize_to_box(source, d, pix::pixel_rgb8, 100, 100, fit);
    ASSERT_EQ(d.width(), 100);
    ASSERT_EQ(d.height(), 75);
    pix::bitmap want;
    ASSERT_TRUE(want.layout(pix::pixel_rgb8, 100, 75));
    pix::resample(source, 0, 0, 400, 300, want, 0, 0, 100, 75);
    EXPECT_EQ(bytes_of(d), bytes_of(want));

    const std::uint8_t* buffer = d.pixels();
    // The same layout again: d's buffer is reused, not reallocated.
    pix::resize_to_box(source, d, pix::pixel_rgb8, 100, 100, fit);
    EXPECT_EQ(d.pixels(), buffer);
    // A different wanted type relays d out as 16-bit RGB.
    pix::resize_to_box(source, d, pix::pixel_rgb16, 100, 100, fit);
    EXPECT_EQ(d.type(), pix::pixel_rgb16);

    pix::bitmap untouched = pattern(5, 5);
    const bytes before = bytes_of(untouched);
    // A zero box side and an empty source both produce nothing, so the destination bytes stay as
    // they were.
    pix::resize_to_box(source, untouched, pix::pixel_rgb8, 0, 100, fit);
    pix::resize_to_box(pix::bitmap{}, untouched, pix::pixel_rgb8, 100, 100, fit);
    EXPECT_EQ(bytes_of(untouched), before);
}

TEST(BoxGeometry, FillBitmapCoversTheDestination) {
    const pix::bitmap source = pattern(400, 300);
    pix::bitmap d;
    ASSERT_TRUE(d.layout(pix::pixel_rgb8, 100, 100));
    // fill_bitmap keeps d's 100 x 100 layout and fills it from the central 300 x 300 of the 400 x
    // 300 source, starting at x = 50, as the resample below spells out.
    EXPECT_EQ(pix::fill_bitmap(source, d), (pix::rect{16, 0, 33, 0}));
    pix::bitmap want;
    ASSERT_TRUE(want.layout(pix::pixel_rgb8, 100, 100));
    pix::resample(source, 50, 0, 300, 300, want, 0, 0, 100, 100);
    EXPECT_EQ(bytes_of(d), bytes_of(want));

    pix::bitmap empty;
    // An empty destination or source returns an empty rectangle and, as the last check shows,
    // leaves d unchanged.
    EXPECT_EQ(pix::fill_bitmap(source, empty), pix::rect{});
    EXPECT_EQ(pix::fill_bitmap(empty, d), pix::rect{});
    EXPECT_EQ(bytes_of(d), bytes_of(want));
}

}  // namespace
