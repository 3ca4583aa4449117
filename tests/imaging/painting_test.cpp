/*
 * Exercises the painting routines on small filled bitmaps: filling and outlining rectangles,
 * blending single pixels, vivid-light blending between two bitmaps, grey conversion, clipping
 * marks, a 5 x 5 average and reading the first pixel of an image file. Most tests are tables whose
 * rows give a rectangle or pixel values and list the pixels expected to change. The tables include
 * coordinates at INT_MIN and INT_MAX. changed() and block() both give (x, y) pairs in row order,
 * so a single EXPECT_EQ compares the two vectors. Three other layouts are checked to be left
 * untouched.
 */
#include "imaging/painting.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "bitmap_helpers.h"
#include "imaging/image_file.h"
#include "jpeg_fixtures.h"

namespace {

using bytes = std::vector<std::uint8_t>;
using pix::pixel4;
using pix::test::bytes_of;
using pix::test::filled;

pixel4 at(const pix::bitmap& b, int x, int y) {
    pixel4 p;
    // Copies the four bytes of pixel x in row y, so it only fits four-byte layouts such as RGBA.
    std::memcpy(p.data(), b.row(y) + 4 * x, 4);
    return p;
}

// The pixels of a 10 x 10 RGBA bitmap that differ from its fill, as (x, y) pairs.
std::vector<std::pair<int, int>> changed(const pix::bitmap& b, std::uint8_t fill) {
    std::vector<std::pair<int, int>> out;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            if (at(b, x, y) != pixel4{fill, fill, fill, fill}) out.emplace_back(x, y);
    return out;
}

std::vector<std::pair<int, int>> block(int x0, int y0, int x1, int y1) {
    std::vector<std::pair<int, int>> out;
    // Corners are inclusive, rows outer and columns inner, the same order changed() uses; block(8,
    // 0, 9, 0) is {(8, 0), (9, 0)}.
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) out.emplace_back(x, y);
    return out;
}

// Rectangles, ordinary and hostile, cut to the 10 x 10 bitmap.
TEST(Painting, FillRectClipsToTheBitmap) {
    struct row {
        const char* what;
        int x, y, w, h;
        std::vector<std::pair<int, int>> want;
    };
    // Left of the bitmap, x -3 with width 5 covers -3 to 1, so only columns 0 and 1 remain; with
    // huge sides from (9, 9), 9 + INT_MAX exceeds int, yet only the corner (9, 9) is expected.
    const row table[] = {
        {"4 x 3 at (1, 1)", 1, 1, 4, 3, block(1, 1, 4, 3)},
        {"height 20: rows 1 to 9", 1, 1, 4, 20, block(1, 1, 4, 9)},
        {"past the right edge", 8, 0, 5, 1, block(8, 0, 9, 0)},
        {"left of the bitmap", -3, 2, 5, 2, block(0, 2, 1, 3)},
        {"above the bitmap", 0, -8, 1, 9, block(0, 0, 0, 0)},
        {"the whole bitmap and more", INT_MIN, INT_MIN, INT_MAX, INT_MAX, {}},
        {"from the int limit", INT_MAX, INT_MAX, INT_MAX, INT_MAX, {}},
        {"huge sides", 9, 9, INT_MAX, INT_MAX, block(9, 9, 9, 9)},
        {"negative sides", 5, 5, -2, -2, {}},
        {"outside entirely", 10, 0, 3, 3, {}},
    };
    for (const row& r : table) {
        SCOPED_TRACE(r.what);
        pix::bitmap b = filled(pix::pixel_rgba8, 10, 10, 0);
        pix::fill_rect(b, r.x, r.y, r.w, r.h, {1, 2, 3, 4});
        // Both the set of changed pixels and their colour are checked, so a rectangle one pixel
        // too large or painted with the wrong bytes fails.
        EXPECT_EQ(changed(b, 0), r.want);
        for (auto [x, y] : r.want) EXPECT_EQ(at(b, x, y), (pixel4{1, 2, 3, 4}));
    }
    // INT_MIN + INT_MAX is -1: a rectangle that ends before the bitmap starts.
    pix::bitmap all = filled(pix::pixel_rgba8, 10, 10, 0);
    pix::fill_rect(all, -5, -5, INT_MAX, INT_MAX, {9, 9, 9, 9});
    EXPECT_EQ(changed(all, 0), block(0, 0, 9, 9));
}

TEST(Painting, DrawRectOutlineClipsToTheBitmap) {
    struct row {
        const char* what;
        int x0, y0, x1, y1;
        std::vector<std::pair<int, int>> want;
    };
    // The border pixels of a rectangle, taken from block() so that their order matches changed().
    auto outline = [](int x0, int y0, int x1, int y1) {
        std::vector<std::pair<int, int>> out;
        for (auto p : block(x0, y0, x1, y1))
            if (p.first == x0 || p.first == x1 || p.second == y0 || p.second == y1)
                out.push_back(p);
        return out;
    };
    // Corners are inclusive on both sides, and sides lying outside the bitmap are dropped rather
    // than pulled to the edge: with corners (7, 7) and (12, 12) only parts of the top and left
    // sides show, five pixels.
    const row table[] = {
        {"inside", 1, 2, 5, 6, outline(1, 2, 5, 6)},
        {"one pixel", 3, 3, 3, 3, block(3, 3, 3, 3)},
        {"right and bottom sides outside", 7, 7, 12, 12, {{7, 7}, {8, 7}, {9, 7}, {7, 8}, {7, 9}}},
        {"left and top sides outside", -2, -2, 2, 2, {{2, 0}, {2, 1}, {0, 2}, {1, 2}, {2, 2}}},
        {"int limits", INT_MIN, INT_MIN, INT_MAX, INT_MAX, {}},
        {"reversed corners: empty runs", 6, 6, 2, 2, {}},
    };
    for (const row& r : table) {
        SCOPED_TRACE(r.what);
        pix::bitmap b = filled(pix::pixel_rgba8, 10, 10, 0);
        // Colour comes first and the bitmap last, unlike fill_rect.
        pix::draw_rect_outline({7, 7, 7, 7}, r.x0, r.y0, r.x1, r.y1, b);
        EXPECT_EQ(changed(b, 0), r.want);
    }
}

TEST(Painting, OtherLayoutsAreLeftUnchanged) {
    for (pix::pixel_type t : {pix::pixel_rgb8, pix::pixel_grey8, pix::pixel_rgb16}) {
        SCOPED_TRACE(t);
        // Filled with 50 so that a write to any byte shows in bytes_of.
        pix::bitmap b = filled(t, 6, 6, 50);
        const bytes before = bytes_of(b);
        pix::fill_rect(b, 0, 0, 6, 6, {1, 2, 3, 4});
        pix::draw_rect_outline({1, 2, 3, 4}, 0, 0, 5, 5, b);
        pix::make_grey(b);
        pix::mark_clipping(b, true, true);
        // The bitmap is its own layer here, and still no byte may change.
        pix::blend_vivid_light(b, {0, 0, 6, 6}, b, {0, 0, 6, 6});
        EXPECT_EQ(bytes_of(b), before);
    }
    // Four-byte RGB layouts are painted; only RGBA is turned grey or marked.
    pix::bitmap x = filled(pix::pixel_rgbx8, 2, 2, 255);
    // On rgbx8, fill_rect writes all four bytes of the first pixel, the fourth too. make_grey and
    // mark_clipping then leave the three white pixels white, where an RGBA white pixel would be
    // marked red (see GreyAndClippingMarks).
    pix::fill_rect(x, 0, 0, 1, 1, {0, 0, 0, 0});
    pix::make_grey(x);
    pix::mark_clipping(x, true, true);
    EXPECT_EQ(bytes_of(x),
              (bytes{0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}));
}

TEST(Painting, BlendPixel) {
    struct row {
        pixel4 source, destination, want;
    };
    // The rows agree with (s x a + d x (255 - a)) / 256 rounded down, with alpha set to 255: at
    // source alpha 128, green is (100 x 128 + 100 x 127) / 256 = 99.6, giving 99.
    const row table[] = {
        {{10, 20, 30, 0}, {200, 100, 50, 7}, {199, 99, 49, 255}},  // alpha 0: destination x 255/256
        {{255, 255, 255, 255}, {0, 0, 0, 0}, {254, 254, 254, 255}},  // 255 over anything: 254
        {{255, 0, 0, 255}, {0, 255, 0, 255}, {254, 0, 0, 255}},
        {{200, 100, 0, 128}, {0, 100, 200, 0}, {100, 99, 99, 255}},
    };
    for (const row& r : table) {
        pixel4 d = r.destination;
        pix::blend_pixel(r.source, d);
        EXPECT_EQ(d, r.want);
    }
}

TEST(Painting, VividLightValues) {
    struct row {
        std::uint8_t d, l, want;
    };
    // d is the destination's value and l the layer's; every byte of the single pixel, alpha among
    // them, is expected to take the same result.
    const row table[] = {
        {255, 100, 255},  // min(255, 100 x 256 / 1)
        {64, 200, 145},   // 255 - 55 x 256 / 128
        {0, 255, 0},     {128, 0, 0},     {128, 128, 128}, {1, 254, 127},
        {1, 200, 0},     {127, 255, 255}, {200, 50, 115},
    };
    for (const row& r : table) {
        pix::bitmap layer = filled(pix::pixel_rgba8, 1, 1, r.l);
        pix::bitmap d = filled(pix::pixel_rgba8, 1, 1, r.d);
        // The layer value fills all four bytes too, so alpha takes part in the blend like any
        // colour.
        pix::blend_vivid_light(layer, {0, 0, 1, 1}, d, {0, 0, 1, 1});
        EXPECT_EQ(at(d, 0, 0), (pixel4{r.want, r.want, r.want, r.want}))
            << int(r.d) << " " << int(r.l);
    }
}

// The common size of the rectangles, from their origins, cut to both bitmaps.
TEST(Painting, VividLightClipsToBothBitmaps) {
    struct row {
        const char* what;
        pix::rect layer, destination;
        std::vector<std::pair<int, int>> want;
    };
    // With common size, 3 x 5 and 4 x 2 share 3 x 2, placed at (2, 2). With negative origins,
    // destination x 0 to 3 meets layer x -2 to 1, of which only 0 and 1 exist, so destination x 2
    // and 3 change; destination y -1 to 2 keeps rows 0 to 2.
    const row table[] = {
        {"common size", {0, 0, 3, 5}, {2, 2, 4, 2}, block(2, 2, 4, 3)},
        {"layer area past the layer", {2, 2, 10, 10}, {0, 0, 10, 10}, block(0, 0, 1, 1)},
        {"destination area past the destination", {0, 0, 4, 4}, {8, 8, 4, 4}, block(8, 8, 9, 9)},
        {"negative origins", {-2, 0, 4, 4}, {0, -1, 4, 4}, block(2, 0, 3, 2)},
        {"int limits",
         {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
         {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
         {}},
        {"huge sides", {0, 0, INT_MAX, INT_MAX}, {0, 0, INT_MAX, INT_MAX}, block(0, 0, 3, 3)},
    };
    for (const row& r : table) {
        SCOPED_TRACE(r.what);
        pix::bitmap layer = filled(pix::pixel_rgba8, 4, 4, 0);
        pix::bitmap d = filled(pix::pixel_rgba8, 10, 10, 200);
        pix::blend_vivid_light(layer, r.layer, d, r.destination);
        // The layer is all zero and the destination 200, and every case expects the covered pixels
        // to move away from 200, so changed() sees exactly the blended area.
        EXPECT_EQ(changed(d, 200), r.want);
    }
}

TEST(Painting, GreyAndClippingMarks) {
    pix::bitmap b;
    ASSERT_TRUE(b.layout(pix::pixel_rgba8, 4, 1));
    const bytes start{255, 255, 255, 9, 0, 0, 0, 8, 255, 0, 0, 7, 100, 150, 200, 6};
    std::memcpy(b.pixels(), start.data(), start.size());
    // With both flags, white (255, 255, 255) turns red and black turns blue; red and other colours
    // stay, and alpha is kept.
    pix::mark_clipping(b, true, true);
    EXPECT_EQ(bytes_of(b), (bytes{255, 0, 0, 9, 0, 0, 255, 8, 255, 0, 0, 7, 100, 150, 200, 6}));
    std::memcpy(b.pixels(), start.data(), start.size());
    // The first flag governs the white marks: with it false only black is marked.
    pix::mark_clipping(b, false, true);
    EXPECT_EQ(bytes_of(b), (bytes{255, 255, 255, 9, 0, 0, 255, 8, 255, 0, 0, 7, 100, 150, 200, 6}));
    // Each call starts again from the same bytes, since the call before changed them.
    std::memcpy(b.pixels(), start.data(), start.size());
    pix::make_grey(b);
    // (30 R + 59 G + 11 B) / 100: white 255, black 0, red 76, (100, 150, 200) 140
    EXPECT_EQ(bytes_of(b), (bytes{255, 255, 255, 9, 0, 0, 0, 8, 76, 76, 76, 7, 140, 140, 140, 6}));
}

TEST(Painting, Average5x5) {
    pix::bitmap b;
    ASSERT_TRUE(b.layout(pix::pixel_rgb8, 20, 20));
    // The channels are x, y and x + y, so the expected means can be worked out by hand.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            std::uint8_t* p = b.row(y) + 3 * x;
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = static_cast<std::uint8_t>(x + y);
        }
    struct row {
        int x, y, count;
        std::array<std::uint8_t, 3> want;
    };
    // The window runs from x - 2 to x + 2 and from y - 2 to y + 2, cut to the bitmap. The count is
    // the number of pixels inside, and the mean is rounded down: at (-1, -1) the 2 x 2 window has
    // red 0, 1, 0, 1, giving 0, and blue 0, 1, 1, 2, giving 1. An empty window returns 0 and
    // leaves out unchanged, also at the int limits.
    const row table[] = {
        {0, 0, 9, {1, 1, 2}},       {10, 10, 25, {10, 10, 20}},
        {19, 19, 9, {18, 18, 36}},  {-1, -1, 4, {0, 0, 1}},
        {-2, 5, 5, {0, 5, 5}},      {-3, 5, 0, {7, 7, 7}},
        {INT_MAX, 0, 0, {7, 7, 7}}, {INT_MIN, INT_MIN, 0, {7, 7, 7}},
    };
    for (const row& r : table) {
        std::array<std::uint8_t, 3> out{7, 7, 7};
        EXPECT_EQ(pix::average_5x5(b, r.x, r.y, out), r.count) << r.x << "," << r.y;
        EXPECT_EQ(out, r.want) << r.x << "," << r.y;
    }
    std::array<std::uint8_t, 3> out{7, 7, 7};
    // Only RGB8 is averaged: the 16-bit and grey bitmaps give 0 and out stays 7, 7, 7.
    EXPECT_EQ(pix::average_5x5(filled(pix::pixel_rgb16, 5, 5, 1), 2, 2, out), 0);
    EXPECT_EQ(pix::average_5x5(filled(pix::pixel_grey8, 5, 5, 1), 2, 2, out), 0);
    EXPECT_EQ(out, (std::array<std::uint8_t, 3>{7, 7, 7}));
}

// The first pixel as RGBA whatever the codec delivers, never past the decoded
// pixels (a 1 x 1 JPEG decodes to three bytes).
TEST(Painting, ReadFirstPixel) {
    pix::test::temp_folder dir;
    const std::string jpeg =
        dir.write("one.jpg", pix::test::encode(pix::test::solid(1, 1, {200, 40, 90}), 100));
    pixel4 out{1, 2, 3, 4};
    pix::read_first_pixel(jpeg, out);
    EXPECT_NEAR(out[0], 200, 3);
    EXPECT_NEAR(out[1], 40, 3);
    EXPECT_NEAR(out[2], 90, 3);
    EXPECT_EQ(out[3], 255);

    pix::bitmap rgba;
    ASSERT_TRUE(rgba.layout(pix::pixel_rgba8, 2, 1));
    const bytes pixels{10, 20, 30, 40, 50, 60, 70, 80};
    std::memcpy(rgba.pixels(), pixels.data(), pixels.size());
    // RGBA files keep their alpha, 40 here, through both PNG and TIFF.
    ASSERT_TRUE(pix::write_bitmap(dir / "two.png", rgba));
    ASSERT_TRUE(pix::write_bitmap(dir / "two.tif", rgba));
    for (const char* name : {"two.png", "two.tif"}) {
        out = {1, 2, 3, 4};
        pix::read_first_pixel(dir / name, out);
        EXPECT_EQ(out, (pixel4{10, 20, 30, 40})) << name;
    }

    pix::bitmap grey = filled(pix::pixel_grey8, 3, 3, 77);
    ASSERT_TRUE(pix::write_bitmap(dir / "grey.png", grey));
    out = {1, 2, 3, 4};
    pix::read_first_pixel(dir / "grey.png", out);
    // Grey is spread over red, green and blue, with alpha 255.
    EXPECT_EQ(out, (pixel4{77, 77, 77, 255}));

    for (const std::string& missing :
         {dir / "none.jpg", dir / "none.png", dir.write("broken.jpg", bytes{0xFF, 0xD8, 0xFF}),
          dir / "unknown.xyz"}) {
        out = {1, 2, 3, 4};
        pix::read_first_pixel(missing, out);
        EXPECT_EQ(out, (pixel4{1, 2, 3, 4})) << missing;
    }
}

}  // namespace
