/*
 * Checks the pixel transforms for the eight Exif orientations, and the orientation arithmetic,
 * against fixed tables. Bitmaps come from numbered(), where the first byte of each pixel encodes
 * that pixel's position. rows_of() can then turn any result back into a grid of numbers and
 * compare it whole. The large-bitmap test instead compares raw bytes at the places
 * oriented_position() predicts. The change_orientation tests check that editing the stored
 * orientation agrees with turning the shown pixels.
 */
#include "imaging/orientation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "orientation_mapping.h"

namespace {

// A w x h bitmap of type t whose pixel (x, y) holds the number n = y * w + x + 1
// in every one of its bytes (mixed with the byte's position, so a pixel copied
// with its bytes out of order shows).
pix::bitmap numbered(pix::pixel_type t, int w, int h) {
    pix::bitmap b;
    // The layout must succeed before row() is written; EXPECT rather than ASSERT because gtest's
    // ASSERT only works in functions returning void.
    EXPECT_TRUE(b.layout(t, w, h));
    const int n = b.bytes_per_pixel();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < n; ++k)
                b.row(y)[x * n + k] = static_cast<std::uint8_t>((y * w + x + 1) * 7 + k);
    return b;
}

int number_at(const pix::bitmap& b, int x, int y) {
    // Reads back the first byte only: dividing by 7 recovers n while n x 7 stays below 256, that
    // is up to pixel 36; pixel 5 stores 35 and gives 5.
    return (b.row(y)[x * b.bytes_per_pixel()]) / 7;  // small numbers only
}

std::vector<std::vector<int>> rows_of(const pix::bitmap& b) {
    // One inner vector per row, filled left to right, so the result compares directly with the
    // grid literals in the tests.
    std::vector<std::vector<int>> rows(b.height());
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) rows[y].push_back(number_at(b, x, y));
    return rows;
}

using grid = std::vector<std::vector<int>>;

// Index 0 of expected is empty and never used. Orientations 5 to 8 swap the sides, so those grids
// have three rows of two: orientation 6 sends pixel 1 at (0, 0) to (1, 0), giving a first row of
// (4, 1).
TEST(ApplyOrientation, EightOrientationsOfANumberedBitmap) {
    // Source 3 x 2: rows (1, 2, 3), (4, 5, 6).
    const grid expected[9] = {
        {},
        {{1, 2, 3}, {4, 5, 6}},
        {{3, 2, 1}, {6, 5, 4}},
        {{6, 5, 4}, {3, 2, 1}},
        {{4, 5, 6}, {1, 2, 3}},
        {{1, 4}, {2, 5}, {3, 6}},
        {{4, 1}, {5, 2}, {6, 3}},
        {{6, 3}, {5, 2}, {4, 1}},
        {{3, 6}, {2, 5}, {1, 4}},
    };
    for (pix::pixel_type t :
         {pix::pixel_grey8, pix::pixel_rgb8, pix::pixel_rgba8, pix::pixel_rgb16, pix::pixel_rgbf}) {
        const pix::bitmap source = numbered(t, 3, 2);
        for (unsigned o = 1; o <= 8; ++o) {
            SCOPED_TRACE(testing::Message() << "type " << t << " orientation " << o);
            pix::bitmap target;
            ASSERT_TRUE(pix::apply_orientation(source, target, o));
            EXPECT_EQ(target.type(), t);
            EXPECT_EQ(rows_of(target), expected[o]);
            // Every byte of a pixel travels with it, in order.
            const int n = target.bytes_per_pixel();
            // The first pixel holds 7 + k in byte k, so each byte must equal byte 0 plus its
            // index; a copy that reordered a pixel's bytes fails here.
            for (int k = 0; k < n; ++k) EXPECT_EQ(target.pixels()[k], target.pixels()[0] + k);
        }
    }
}

// Larger than one copy block, odd sizes, checked against the mapping itself:
// source (x, y) lands at the listed target position.
TEST(ApplyOrientation, LargeBitmapsMatchTheMapping) {
    const int w = 131, h = 70;
    for (pix::pixel_type t : {pix::pixel_grey8, pix::pixel_rgb8, pix::pixel_rgbf}) {
        pix::bitmap source;
        ASSERT_TRUE(source.layout(t, w, h));
        for (std::size_t i = 0; i < source.total_bytes(); ++i)
            source.pixels()[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
        const int n = source.bytes_per_pixel();
        // Orientation 1 is not checked here; from 5 on the target's width and height are swapped.
        for (unsigned o = 2; o <= 8; ++o) {
            SCOPED_TRACE(testing::Message() << "type " << t << " orientation " << o);
            pix::bitmap target;
            ASSERT_TRUE(pix::apply_orientation(source, target, o));
            ASSERT_EQ(target.width(), o >= 5 ? h : w);
            ASSERT_EQ(target.height(), o >= 5 ? w : h);
            // Mismatches are counted so that a wrong orientation reports one number instead of one
            // failure per pixel.
            int mismatches = 0;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    auto [tx, ty] = pix::test::oriented_position(o, x, y, w, h);
                    mismatches +=
                        std::memcmp(source.row(y) + x * n, target.row(ty) + tx * n, n) != 0;
                }
            }
            EXPECT_EQ(mismatches, 0);
        }
    }
}

TEST(ApplyOrientation, InversePairsGiveTheSourceBack) {
    const pix::bitmap source = numbered(pix::pixel_rgb8, 5, 3);
    const struct {
        unsigned first, second;
    } pairs[] = {{5, 5}, {6, 8}, {8, 6}, {7, 7}, {2, 2}, {3, 3}, {4, 4}};
    for (const auto& p : pairs) {
        pix::bitmap once, twice;
        ASSERT_TRUE(pix::apply_orientation(source, once, p.first));
        ASSERT_TRUE(pix::apply_orientation(once, twice, p.second));
        EXPECT_EQ(rows_of(twice), rows_of(source)) << p.first << " then " << p.second;
    }
}

TEST(ApplyOrientation, OutOfRangeLeavesTheTargetAndSameBitmapWorks) {
    const pix::bitmap source = numbered(pix::pixel_rgb8, 3, 2);
    pix::bitmap target;
    EXPECT_FALSE(pix::apply_orientation(source, target, 0));
    EXPECT_FALSE(pix::apply_orientation(source, target, 9));
    // Out-of-range orientations fail without touching the target: it stays empty here, and kept
    // below keeps its own 2 x 2 grid.
    EXPECT_TRUE(target.empty());

    pix::bitmap kept = numbered(pix::pixel_grey8, 2, 2);
    EXPECT_FALSE(pix::apply_orientation(source, kept, 9));
    EXPECT_EQ(rows_of(kept), (grid{{1, 2}, {3, 4}}));

    pix::bitmap self = numbered(pix::pixel_rgb8, 3, 2);
    // Source and target may be the same bitmap; the result equals orientation 6 in the first test.
    ASSERT_TRUE(pix::apply_orientation(self, self, 6));
    EXPECT_EQ(rows_of(self), (grid{{4, 1}, {5, 2}, {6, 3}}));

    pix::bitmap empty;
    // Unlike an out-of-range orientation, an empty source does empty the target.
    EXPECT_FALSE(pix::apply_orientation(empty, kept, 6));
    EXPECT_TRUE(kept.empty());
}

// Rows follow the order of named below: flip horizontally, flip vertically, turn left, turn right;
// orientation 0 gives the same result as 1.
TEST(ChangeOrientation, Tables) {
    // Index: the old orientation 0 to 8.
    const unsigned expected[4][9] = {
        {2, 2, 1, 4, 3, 6, 5, 8, 7},
        {4, 4, 3, 2, 1, 8, 7, 6, 5},
        {8, 8, 5, 6, 7, 4, 1, 2, 3},
        {6, 6, 7, 8, 5, 2, 3, 4, 1},
    };
    unsigned (*const named[4])(unsigned) = {
        pix::flip_orientation_horizontally, pix::flip_orientation_vertically,
        pix::turn_orientation_left, pix::turn_orientation_right};
    for (unsigned edit = 0; edit < 4; ++edit) {
        for (unsigned o = 0; o <= 8; ++o) {
            EXPECT_EQ(pix::change_orientation(edit, o), expected[edit][o]) << edit << " " << o;
            EXPECT_EQ(named[edit](o), expected[edit][o]);
        }
        // Orientations past 8 come back unchanged, and an edit past 3, such as 4, leaves the
        // orientation as it was.
        EXPECT_EQ(pix::change_orientation(edit, 9), 9u);
        EXPECT_EQ(pix::change_orientation(edit, 1000), 1000u);
        EXPECT_EQ(named[edit](9), 9u);
    }
    EXPECT_EQ(pix::change_orientation(4, 6), 6u);
    // edit_turn_right turns 6 into 3, the value in the turn-right row.
    EXPECT_EQ(pix::change_orientation(pix::edit_turn_right, 6), 3u);
    for (unsigned o = 1; o <= 8; ++o) {
        unsigned v = o;
        // Four right turns return to the start for every valid orientation.
        for (int i = 0; i < 4; ++i) v = pix::turn_orientation_right(v);
        EXPECT_EQ(v, o);
        EXPECT_EQ(pix::turn_orientation_left(pix::turn_orientation_right(o)), o);
    }
}

// Turning the pixels by the new orientation shows the old display turned.
TEST(ChangeOrientation, AgreesWithTheTransforms) {
    const pix::bitmap stored = numbered(pix::pixel_grey8, 3, 2);
    for (unsigned o = 1; o <= 8; ++o) {
        pix::bitmap shown, turned_shown, expected;
        ASSERT_TRUE(pix::apply_orientation(stored, shown, o));
        ASSERT_TRUE(pix::apply_orientation(shown, expected, 6));  // display turned right
        ASSERT_TRUE(pix::apply_orientation(stored, turned_shown,
                                           pix::change_orientation(pix::edit_turn_right, o)));
        // The stored pixels stay the same; only the orientation value changes, and showing them
        // with it must match turning the already shown picture right.
        EXPECT_EQ(rows_of(turned_shown), rows_of(expected)) << o;
    }
}

TEST(ParseOrientation, OnlyOneDigitTexts) {
    const struct {
        const char* text;
        int value;
    } cases[] = {{"7", 7}, {"1", 1},  {"8", 8},  {"", 1},   {"9", 1},
                 {"0", 1}, {" 6", 1}, {"06", 1}, {"6 ", 1}, {"x", 1}};
    // Only a single digit 1 to 8 with nothing around it is read; empty text, 0, 9, spaces, a
    // leading zero and letters all give 1.
    for (const auto& c : cases) EXPECT_EQ(pix::parse_orientation(c.text), c.value) << c.text;
}

}  // namespace
