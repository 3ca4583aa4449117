// TIFF layouts from scanners, print workflows and image editors: CMYK inks
// (8 and 16 bits, contiguous and planar), alpha associated with the colours
// or not, and tiles whose stored size is not the tile's size.
#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/log_recorder.h"
#include "imaging/tiff/tiff_codec.h"
#include "imaging/tiff_fixtures.h"

namespace {

using pix::test::bytes;
using pix::test::temp_folder;
using pix::test::tiff_page;

using rgba = std::array<int, 4>;

// Bitmaps hold four bytes per pixel (red, green, blue, alpha), so pixel x starts at byte 4 * x of
// its row.
rgba pixel(const pix::bitmap& b, int x, int y) {
    const std::uint8_t* p = b.row(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

// True only when every one of the four channels differs by at most `tolerance`.
bool near(const rgba& a, const rgba& b, int tolerance) {
    for (std::size_t i = 0; i < 4; ++i)
        if (std::abs(a[i] - b[i]) > tolerance) return false;
    return true;
}

// Size 0 asks for the image at full size. The log is recorded so that a failed read reports
// libtiff's and the codec's messages.
pix::bitmap read_full(const std::string& path) {
    pix::read_image_options options;
    options.size = 0;
    osb::recording_log log;
    EXPECT_TRUE(pix::read_tiff(path, options)) << log.text();
    return std::move(options.result);
}

TEST(TiffLayouts, CmykInksReadAsRgb) {
    struct cmyk_case {
        const char* name;
        tiff_page page;
    };
    // The red ink should read as 255,0,0. The teal ink, with black at 128, should read as
    // 0,127,127: each of 255 − ink is scaled by (255 − 128) / 255.
    const std::array<int, 4> red_ink{0, 255, 255, 0}, teal_ink{255, 0, 0, 128};
    // Builds a 37 x 21 page with odd sizes, so strips and 16-pixel tiles end part-way.
    const auto cmyk = [](int bits, bool planar, int rows, int tile, int compression,
                         std::array<int, 4> ink) {
        return tiff_page{.width = 37, .height = 21, .rows_per_strip = rows, .tile = tile,
                         .bits = bits, .samples = 4, .photometric = PHOTOMETRIC_SEPARATED,
                         .compression = compression, .planar = planar, .solid = ink};
    };
    const cmyk_case cases[] = {
        {"chunky8", cmyk(8, false, 5, 0, COMPRESSION_NONE, red_ink)},
        {"chunky16", cmyk(16, false, 5, 0, COMPRESSION_NONE, red_ink)},
        {"planar8", cmyk(8, true, 5, 0, COMPRESSION_NONE, teal_ink)},
        {"planar16", cmyk(16, true, 0, 0, COMPRESSION_ADOBE_DEFLATE, teal_ink)},
        {"planar_tiles", cmyk(8, true, 0, 16, COMPRESSION_LZW, red_ink)},
        {"chunky_lzw", cmyk(8, false, 4, 0, COMPRESSION_LZW, teal_ink)},
    };
    temp_folder dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            pix::test::write_tiff_fixture(dir, std::string(c.name) + ".tif", {c.page});
        ASSERT_FALSE(path.empty());
        const pix::bitmap b = read_full(path);
        // The pixels are RGBA whatever the layout. Sixteen-bit samples carry the ink in their high
        // byte and 0x5A in the low one, hence the tolerance of 1 below.
        ASSERT_EQ(b.width(), 37);
        ASSERT_EQ(b.height(), 21);
        // The first ink value tells the cases apart: cyan 0 is the red ink, cyan 255 the teal ink.
        const rgba expected = (*c.page.solid)[0] == 0 ? rgba{255, 0, 0, 255} : rgba{0, 127, 127, 255};
        // The first pixel, the centre and the last pixel, so the first, middle and last strip or
        // tile are all checked.
        for (const auto& [x, y] : {std::pair{0, 0}, {18, 10}, {36, 20}})
            EXPECT_TRUE(near(pixel(b, x, y), expected, 1)) << x << "," << y;
        // The header is read on its own path as well, and must give the same width.
        pix::image_info info;
        EXPECT_TRUE(pix::read_tiff_info(path, info));
        EXPECT_EQ(info.width, 37);
    }
}

TEST(TiffLayouts, AssociatedAlphaIsTakenOutOfTheColoursAndPlainAlphaKept) {
    // A colour at half coverage: stored multiplied by the alpha when associated.
    const std::array<int, 4> premultiplied{100, 50, 25, 128}, plain{200, 100, 50, 128};
    struct alpha_case {
        const char* name;
        tiff_page page;
        rgba expected;
        int tolerance;
    };
    // These pages keep the default RGB photometric and have four samples, so write_page stores
    // `kind` as the extra sample's type.
    const auto page = [](std::uint16_t kind, std::array<int, 4> samples, int bits, bool planar) {
        return tiff_page{.width = 9, .height = 5, .rows_per_strip = 2, .bits = bits, .samples = 4,
                         .planar = planar, .alpha = kind, .solid = samples};
    };
    const alpha_case cases[] = {
        {"associated8", page(EXTRASAMPLE_ASSOCALPHA, premultiplied, 8, false), {199, 100, 50, 128}, 2},
        {"associated16", page(EXTRASAMPLE_ASSOCALPHA, premultiplied, 16, false), {199, 100, 50, 128}, 2},
        {"associated_planar", page(EXTRASAMPLE_ASSOCALPHA, premultiplied, 8, true), {199, 100, 50, 128}, 2},
        {"unassociated8", page(EXTRASAMPLE_UNASSALPHA, plain, 8, false), {200, 100, 50, 128}, 0},
        {"unassociated16", page(EXTRASAMPLE_UNASSALPHA, plain, 16, false), {200, 100, 50, 128}, 0},
        {"opaque_associated", page(EXTRASAMPLE_ASSOCALPHA, {10, 20, 30, 255}, 8, false), {10, 20, 30, 255}, 0},
        {"clear_associated", page(EXTRASAMPLE_ASSOCALPHA, {0, 0, 0, 0}, 8, false), {0, 0, 0, 0}, 0},
    };
    temp_folder dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            pix::test::write_tiff_fixture(dir, std::string(c.name) + ".tif", {c.page});
        const pix::bitmap b = read_full(path);
        ASSERT_EQ(b.width(), 9);
        EXPECT_TRUE(near(pixel(b, 4, 2), c.expected, c.tolerance))
            << pixel(b, 4, 2)[0] << " " << pixel(b, 4, 2)[1] << " " << pixel(b, 4, 2)[2] << " "
            << pixel(b, 4, 2)[3];
    }
}

// A 32 x 32 RGB image in 16 x 16 tiles, each stored in `stored` bytes (768 of
// pixels, then padding), the tiles one after the other.
bytes padded_tiles(std::uint32_t stored) {
    const tiff_page pattern{.width = 32, .height = 32, .marker = 44};
    bytes tiles;
    for (int ty = 0; ty < 32; ty += 16) {
        for (int tx = 0; tx < 32; tx += 16) {
            // Each tile holds 16 * 16 * 3 = 768 bytes of pixels. The rest up to `stored` is 0xEE,
            // which must never show up in the image.
            bytes tile(stored, 0xEE);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    for (int s = 0; s < 3; ++s)
                        tile[std::size_t((y * 16 + x) * 3 + s)] = pix::test::pattern_sample(pattern, tx + x, ty + y, s);
            tiles.insert(tiles.end(), tile.begin(), tile.end());
        }
    }
    // The tags are the standard TIFF ones: size, 8-bit samples, no compression, RGB, contiguous,
    // 16 x 16 tiles. The offsets step by `stored`, in the order the tiles were appended.
    const auto build = [&](std::uint32_t first) {
        pix::test::tiff_builder t;
        const int ifd = t.add_directory();
        t.shorts(ifd, 256, {32});
        t.shorts(ifd, 257, {32});
        t.shorts(ifd, 258, {8, 8, 8});
        t.shorts(ifd, 259, {1});
        t.shorts(ifd, 262, {2});
        t.shorts(ifd, 277, {3});
        t.shorts(ifd, 284, {1});
        t.shorts(ifd, 322, {16});
        t.shorts(ifd, 323, {16});
        t.longs(ifd, 324, {first, first + stored, first + 2 * stored, first + 3 * stored});
        t.longs(ifd, 325, {stored, stored, stored, stored});
        t.add_blob(tiles);
        return t.build();
    };
    // The tiles stand at the end; building again with their offset lays out the same.
    const bytes draft = build(0);
    // The offsets are longs whatever their value, so the second build has the same size and the
    // tiles stay where the draft put them.
    return build(static_cast<std::uint32_t>(draft.size() - tiles.size()));
}

TEST(TiffLayouts, TilesReadWholeWhateverTheirStoredSize) {
    temp_folder dir;
    // 40 is not a multiple of 16, so the last row and column of tiles reach past the image.
    const tiff_page small_tiles{.width = 40, .height = 40, .tile = 16, .marker = 3};
    const std::string written = pix::test::write_tiff_fixture(dir, "tiles16.tif", {small_tiles});
    struct tile_case {
        const char* name;
        std::string path;
        int width, height, marker;
    };
    const tile_case cases[] = {
        {"written_16", written, 40, 40, 3},
        {"padded", dir.write("padded.tif", padded_tiles(1024)), 32, 32, 44},
        {"padded_odd", dir.write("padded_odd.tif", padded_tiles(801)), 32, 32, 44},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pix::bitmap b = read_full(c.path);
        ASSERT_EQ(b.width(), c.width);
        ASSERT_EQ(b.height(), c.height);
        int wrong = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                if (pixel(b, x, y) != rgba{x, y, c.marker, 255}) ++wrong;
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
