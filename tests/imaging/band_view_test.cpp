/*
 * Checks pix::band's reset tables per pixel type and its copy and self-assignment rules, then
 * pix::pixel_view_iterator, which maps view coordinates to source pixels by an origin and a scale.
 * The numbered bitmaps put each pixel's column in its first byte and its row in its second, so any
 * byte read through a view names the source pixel it came from.
 */
#include <gtest/gtest.h>

#include "imaging/band.h"
#include "imaging/pixel_view.h"

namespace {

TEST(Band, ResetMakesTheIdentityCurveOfTheType) {
    struct reset_case {
        pix::pixel_type type;
        std::size_t entries;
        float maximum;
        int shift;
    };
    // Each row gives what reset must produce: the 16-bit type gets 65535 entries with maximum
    // 65534 and shift 0, the float type two entries, and type 13 a single entry with maximum 0 and
    // shift 16.
    const reset_case cases[] = {
        {pix::pixel_rgb8, 256, 255.0f, 8},   {pix::pixel_grey8, 256, 255.0f, 8},
        {pix::pixel_rgb16, 65535, 65534.0f, 0}, {pix::pixel_rgbf, 2, 1.0f, 8},
        {13, 1, 0.0f, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        pix::band b;
        b.reset(c.type);
        EXPECT_EQ(b.type(), c.type);
        ASSERT_EQ(b.curve().size(), c.entries);
        EXPECT_EQ(b.values().size(), c.entries);
        EXPECT_EQ(b.maximum(), c.maximum);
        EXPECT_EQ(b.shift(), c.shift);
        EXPECT_EQ(b.curve().front(), 0.0f);
        // A one-entry curve holds only 0, so the last entry is checked for 1 only when there are
        // two or more.
        if (c.entries > 1) {
            EXPECT_FLOAT_EQ(b.curve().back(), 1.0f);
        }
    }
    pix::band b;
    b.reset(pix::pixel_rgb8);
    EXPECT_EQ(b.curve()[255], 1.0f);  // 255 x (1/255) is exactly 1 in single precision
    // Compared exactly, not within a tolerance: entry i is expected to be i times the
    // single-precision step 1/255.
    EXPECT_EQ(b.curve()[1], 1.0f / 255.0f);
}

TEST(Band, CopiesTakeTheOtherBandsTablesAndSelfAssignmentKeepsThem) {
    pix::band eight;
    eight.reset(pix::pixel_rgb8);
    eight.curve()[10] = 0.5f;
    pix::band sixteen;
    sixteen.reset(pix::pixel_rgb16);

    // Assignment over a 16-bit band must take the 8-bit band's type, its 256-entry table and its
    // edited entry 10, not keep its own 65535 entries.
    sixteen = eight;
    EXPECT_EQ(sixteen.type(), pix::pixel_rgb8);
    EXPECT_EQ(sixteen.curve().size(), 256u);
    EXPECT_EQ(sixteen.curve()[10], 0.5f);
    EXPECT_EQ(sixteen.maximum(), 255.0f);

    // Reset gave eight a shift of 8 for the 8-bit type, yet the copy constructor leaves the copy's
    // shift at 0.
    pix::band copy(eight);
    EXPECT_EQ(copy.curve(), eight.curve());
    EXPECT_EQ(copy.shift(), 0);  // the shift is not copied

    // Assigning a band to itself through a reference must leave its table size and edits as they
    // were.
    const auto& self = eight;
    eight = self;
    EXPECT_EQ(eight.curve().size(), 256u);
    EXPECT_EQ(eight.curve()[10], 0.5f);
}

// A bitmap whose every pixel's first byte is its column and second its row.
pix::bitmap numbered(int w, int h) {
    pix::bitmap b;
    EXPECT_TRUE(b.layout(pix::pixel_rgb8, w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Three bytes per pixel, so column x starts at byte 3x; the casts would wrap past 255,
            // which these sizes never reach.
            b.row(y)[x * 3] = static_cast<std::uint8_t>(x);
            b.row(y)[x * 3 + 1] = static_cast<std::uint8_t>(y);
        }
    return b;
}

TEST(PixelView, AddressesEveryNthPixelAtReducedScale) {
    // At scale 0.25 each view step is four source pixels: 100 x 50 gives 25 x 12, view column 3
    // reads source column 12, row 5 reads row 20, and column 24 reads 96.
    const pix::bitmap b = numbered(100, 50);
    const pix::pixel_view_iterator view(b, 0, 0, 100, 50, 0.25f, 0.25f);
    EXPECT_EQ(view.width(), 25);
    EXPECT_EQ(view.height(), 12);
    EXPECT_EQ(view.at(3, 0)[0], 12);
    EXPECT_EQ(view.at(3, 5)[1], 20);
    EXPECT_EQ(view.at(24, 11)[0], 96);

    // At scale 1 with origin (10, 5) the view is an offset window: view (19, 9) reads source
    // column 29.
    const pix::pixel_view_iterator full(b, 10, 5, 20, 10, 1.0f, 1.0f);
    EXPECT_EQ(full.width(), 20);
    EXPECT_EQ(full.at(0, 0)[0], 10);
    EXPECT_EQ(full.at(0, 0)[1], 5);
    EXPECT_EQ(full.at(19, 9)[0], 29);
}

TEST(PixelView, WrapsOnceAroundTheEdgesAndStaysInside) {
    const pix::bitmap b = numbered(10, 6);
    // A negative origin wraps once: column -2 reads column 8 of the 10-wide source and row -1
    // reads row 5 of the 6 rows.
    const pix::pixel_view_iterator view(b, -2, -1, 10, 6, 1.0f, 1.0f);
    EXPECT_EQ(view.at(0, 0)[0], 8);
    EXPECT_EQ(view.at(1, 0)[0], 9);
    EXPECT_EQ(view.at(2, 0)[0], 0);
    EXPECT_EQ(view.at(0, 0)[1], 5);
    EXPECT_EQ(view.at(0, 1)[1], 0);

    const pix::pixel_view_iterator right(b, 8, 0, 4, 1, 1.0f, 1.0f);
    EXPECT_EQ(right.at(2, 0)[0], 0);  // past the right edge: back to the left
    EXPECT_EQ(right.at(3, 0)[0], 1);

    // Far outside even after one wrap: held to the last pixel and row.
    const pix::pixel_view_iterator far(b, 25, 30, 2, 2, 1.0f, 1.0f);
    // Origin (25, 30) is still outside after one wrap (15 and 24), so the read is held to column 9
    // and row 5.
    EXPECT_EQ(far.at(0, 0)[0], 9);
    EXPECT_EQ(far.at(0, 0)[1], 5);
}

TEST(PixelView, EmptySourceOrBadScaleGivesAnEmptyView) {
    const pix::bitmap none;
    EXPECT_EQ(pix::pixel_view_iterator(none, 0, 0, 10, 10, 1.0f, 1.0f).width(), 0);
    const pix::bitmap b = numbered(4, 4);
    // 0.01 is positive but shrinks 4 pixels to 0.04, so, like the zero and negative scales, it
    // must give a view with no pixels.
    for (float s : {0.0f, -1.0f, 0.01f}) {
        const pix::pixel_view_iterator v(b, 0, 0, 4, 4, s, s);
        EXPECT_EQ(v.width(), 0);
        EXPECT_EQ(v.height(), 0);
    }
}

}  // namespace
