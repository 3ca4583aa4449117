/*
 * Tests the TIFF reader and writer against fixtures made by write_tiff_fixture and against
 * hand-built files from tiff_builder. Each case writes a file into its own temp_folder and reads
 * it through read_tiff, read_tiff_info or read_tiff_orientation. It then checks pixels, sizes and
 * reported metadata against the page's pattern: red is x, green is y, blue is the page's marker
 * and alpha is 255. The tests cover strip and tile layouts, compressions, conversion of other
 * layouts to RGBA, reduced-size reads, hostile files, orientation handling, and the tags
 * write_tiff produces for each pixel type.
 */
#include "imaging/tiff/tiff_codec.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstring>

#include "foundation/log_recorder.h"
#include "imaging/orientation.h"
#include "imaging/tiff_fixtures.h"

namespace {

using pix::test::bytes;
using pix::test::temp_folder;
using pix::test::tiff_page;

using rgba = std::array<int, 4>;

// Reads four bytes at 4 * x, so it gives meaningful values only for RGBA8 bitmaps, which is what
// every checked read result here is.
rgba pixel(const pix::bitmap& b, int x, int y) {
    const std::uint8_t* p = b.row(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

// A size of 0 asks for full size. The bitmap is moved out of the options so the caller owns it
// after they go out of scope.
pix::bitmap read(const std::string& path, int size, bool upright = true) {
    pix::read_image_options options;
    options.size = size;
    options.apply_orientation = upright;
    EXPECT_TRUE(pix::read_tiff(path, options));
    return std::move(options.result);
}

// Every pixel of a full-size read holds the pattern of the page.
void expect_pattern(const pix::bitmap& b, const tiff_page& p) {
    // These ASSERTs return only from this helper. The pixel loop counts mismatches, so a wrong
    // image gives one failure rather than one per pixel.
    ASSERT_EQ(b.type(), pix::pixel_rgba8);
    ASSERT_EQ(b.width(), p.width);
    ASSERT_EQ(b.height(), p.height);
    int wrong = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (pixel(b, x, y) != rgba{x & 0xFF, y & 0xFF, p.marker, 255}) ++wrong;
    EXPECT_EQ(wrong, 0);
}

// rows_per_strip 4 on 10 rows gives strips of 4, 4 and 2 rows. Tiles of 32 on 70 x 50 give a 3 x 2
// grid whose right and bottom tiles overhang the image (96 > 70, 64 > 50), so edge clipping is
// exercised.
TEST(TiffRead, StripsAndTilesAtFullSize) {
    const struct {
        const char* name;
        tiff_page page;
    } cases[] = {
        {"one_strip", {.width = 20, .height = 10, .marker = 7}},
        {"partial_last_strip", {.width = 20, .height = 10, .rows_per_strip = 4, .marker = 8}},
        {"one_row_strips", {.width = 9, .height = 7, .rows_per_strip = 1, .marker = 9}},
        {"tiles_with_edges", {.width = 70, .height = 50, .tile = 32, .marker = 10}},
        {"lzw", {.width = 20, .height = 10, .rows_per_strip = 3, .compression = COMPRESSION_LZW, .marker = 11}},
        {"deflate", {.width = 20, .height = 10, .rows_per_strip = 3, .compression = COMPRESSION_ADOBE_DEFLATE, .marker = 12}},
    };
    temp_folder dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = pix::test::write_tiff_fixture(dir, std::string(c.name) + ".tif", {c.page});
        ASSERT_FALSE(path.empty());
        pix::read_image_options options;
        // Size 0 reads at full size, so the pattern can be checked pixel for pixel.
        options.size = 0;
        EXPECT_TRUE(pix::read_tiff(path, options));
        expect_pattern(options.result, c.page);
    }
}

TEST(TiffRead, OtherLayoutsBecomeRgba) {
    temp_folder dir;
    const auto grey = pix::test::write_tiff_fixture(
        dir, "grey.tif", {{.width = 4, .height = 2, .samples = 1, .photometric = PHOTOMETRIC_MINISBLACK}});
    pix::bitmap b = read(grey, 0);
    ASSERT_FALSE(b.empty());
    // A single-sample fixture holds (x + y) & 255, so pixel (3, 1) is 4. The MINISWHITE case below
    // inverts it to 255 - 4 = 251.
    EXPECT_EQ(pixel(b, 3, 1), (rgba{4, 4, 4, 255}));

    const auto white = pix::test::write_tiff_fixture(
        dir, "white.tif", {{.width = 4, .height = 2, .samples = 1, .photometric = PHOTOMETRIC_MINISWHITE}});
    b = read(white, 0);
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(pixel(b, 3, 1), (rgba{251, 251, 251, 255}));

    const auto palette = pix::test::write_tiff_fixture(
        dir, "palette.tif", {{.width = 4, .height = 1, .samples = 1, .photometric = PHOTOMETRIC_PALETTE}});
    b = read(palette, 0);
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(pixel(b, 2, 0), (rgba{160, 95, 127, 255}));

    const auto alpha = pix::test::write_tiff_fixture(
        dir, "alpha.tif", {{.width = 3, .height = 2, .samples = 4, .marker = 50}});
    b = read(alpha, 0);
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(pixel(b, 2, 1)[3], 200);

    const tiff_page jpeg{.width = 32, .height = 32, .rows_per_strip = 16, .photometric = PHOTOMETRIC_YCBCR,
                         .compression = COMPRESSION_JPEG, .marker = 120};
    b = read(pix::test::write_tiff_fixture(dir, "jpeg.tif", {jpeg}), 0);
    ASSERT_EQ(b.width(), 32);
    for (const auto& [x, y] : {std::pair{4, 4}, {28, 20}, {16, 30}}) {
        const rgba p = pixel(b, x, y);
        // JPEG in YCbCr is lossy, so the values are only checked to within 12 of the pattern.
        EXPECT_NEAR(p[0], x, 12);
        EXPECT_NEAR(p[1], y, 12);
        EXPECT_NEAR(p[2], 120, 12);
    }

    const tiff_page wide{.width = 5, .height = 3, .rows_per_strip = 2, .bits = 16, .marker = 100};
    const auto sixteen = pix::test::write_tiff_fixture(dir, "rgb16.tif", {wide});
    b = read(sixteen, 0);
    ASSERT_EQ(b.width(), 5);
    const rgba p = pixel(b, 4, 2);
    // 16-bit samples come back as 8-bit RGBA, so the values are checked to within 1.
    EXPECT_NEAR(p[0], 4, 1);
    EXPECT_NEAR(p[1], 2, 1);
    EXPECT_NEAR(p[2], 100, 1);
    pix::image_info info;
    ASSERT_TRUE(pix::read_tiff_info(sixteen, info));
    // read_tiff_info reports the stored pixel type (rgb16), not the rgba8 type a read produces.
    // file_name is the leaf name without its folder.
    EXPECT_EQ(info.pixel_type, static_cast<int>(pix::pixel_rgb16));
    EXPECT_EQ(info.width, 5);
    EXPECT_EQ(info.height, 3);
    EXPECT_EQ(info.file_name, "rgb16.tif");
}

TEST(TiffRead, SizeStepTable) {
    // The pairs show a lookup rather than one rounding rule. 144 steps down to 128 while 145 steps
    // up to 160, 528 steps down to 512 while 529 steps up to 1024, and every size from 2833 gives
    // 0.
    const std::pair<int, int> cases[] = {{0, 0},      {1, 32},      {32, 32},     {33, 64},
                                         {65, 72},    {73, 96},     {97, 128},    {144, 128},
                                         {145, 160},  {528, 512},   {529, 1024},  {1040, 1024},
                                         {2832, 2816}, {2833, 0},   {6000, 0}};
    for (const auto& [size, step] : cases) EXPECT_EQ(pix::size_step(size), step) << size;
}

// Tiled pyramid: heights 4000, 2000, 1000 and 500, each marked as a reduced image.
std::vector<tiff_page> pyramid(std::uint32_t later_kind = FILETYPE_REDUCEDIMAGE) {
    std::vector<tiff_page> pages;
    // Heights halve 4000, 2000, 1000, 500, with markers 0, 10, 20, 30. Only the first page has
    // subfile type 0, so later pages carry later_kind.
    for (int i = 0, h = 4000; i < 4; ++i, h /= 2)
        pages.push_back({.width = 16, .height = h, .tile = 32, .subfile = i == 0 ? 0u : later_kind, .marker = 10 * i});
    return pages;
}

TEST(TiffRead, ChoosesTheSmallestReducedImageAboveTheStep) {
    temp_folder dir;
    const std::string path = pix::test::write_tiff_fixture(dir, "pyramid.tif", pyramid());
    const struct {
        int size;
        int height;
        int marker;
    } cases[] = {{128, 500, 30}, {1024, 2000, 10}, {512, 1000, 20}, {0, 4000, 0}, {3000, 4000, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const pix::bitmap b = read(path, c.size);
        ASSERT_FALSE(b.empty());
        EXPECT_EQ(b.height(), c.height);
        EXPECT_EQ(pixel(b, 0, 0)[2], c.marker);
    }

    // Later pages that are not reduced images are never taken for smaller versions:
    // the first page is read, shrunk as it is read to 1/8 (500 rows, more than
    // twice the size).
    const std::string pages = pix::test::write_tiff_fixture(dir, "pages.tif", pyramid(0));
    const pix::bitmap b = read(pages, 128);
    EXPECT_EQ(b.height(), 500);
    // The first page of 16 x 4000 shrunk to 1/8 gives 2 x 500. Marker 0 shows it came from the
    // first page and not a later one.
    EXPECT_EQ(b.width(), 2);
    EXPECT_EQ(pixel(b, 0, 0)[2], 0);
    EXPECT_EQ(read(pages, 0).height(), 4000);
}

// In these cases the requested size is met by the shorter side, keeping the ratio: 300 x 200 at
// size 100 becomes 150 x 100. One-row strips are only thinned down, never enlarged, so 60 x 40
// stays 60 x 40.
TEST(TiffRead, ScalesStripFilesToTheRequestedSize) {
    temp_folder dir;
    const struct {
        const char* name;
        tiff_page page;
        int size;
        int width, height;
    } cases[] = {
        {"strips_down", {.width = 300, .height = 200, .rows_per_strip = 8}, 100, 150, 100},
        {"rows_thinned", {.width = 300, .height = 200, .rows_per_strip = 1}, 100, 150, 100},
        {"strips_up", {.width = 60, .height = 40, .rows_per_strip = 16}, 100, 150, 100},
        {"rows_not_enlarged", {.width = 60, .height = 40, .rows_per_strip = 1}, 100, 60, 40},
        {"strips_full", {.width = 60, .height = 40, .rows_per_strip = 16}, 0, 60, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = pix::test::write_tiff_fixture(dir, std::string(c.name) + ".tif", {c.page});
        const pix::bitmap b = read(path, c.size);
        ASSERT_FALSE(b.empty());
        EXPECT_EQ(b.width(), c.width);
        EXPECT_EQ(b.height(), c.height);
    }
    // Thinning takes every second row and column as they are.
    const pix::bitmap thinned = read(dir / "rows_thinned.tif", 100);
    // With every second row and column taken, destination (7, 9) is source (14, 18), giving {14,
    // 18, marker 0, 255}.
    EXPECT_EQ(pixel(thinned, 7, 9), (rgba{14, 18, 0, 255}));
}

// Rows wider than a float counts exactly (2^24 + 3 pixels): the thinned read
// stays inside each row it reads.
TEST(TiffRead, ThinnedRowsWiderThanAFloatCounts) {
    temp_folder dir;
    // 16777219 is 2^24 + 3, past the integers a float holds exactly. Deflate keeps the file small
    // despite the width.
    const tiff_page wide{.width = 16777219, .height = 3, .rows_per_strip = 1, .samples = 1,
                         .photometric = PHOTOMETRIC_MINISBLACK, .compression = COMPRESSION_ADOBE_DEFLATE};
    const pix::bitmap b = read(pix::test::write_tiff_fixture(dir, "wide.tif", {wide}), 0);
    ASSERT_EQ(b.width(), wide.width);
    ASSERT_EQ(b.height(), 3);
    // Worked value: (16777218 + 2) & 255 = 4, since 2^24 is a multiple of 256.
    EXPECT_EQ(pixel(b, wide.width - 1, 2), (rgba{4, 4, 4, 255}));  // (x + y) & 255
}

TEST(TiffRead, UnsupportedAndHostileFilesGiveNothing) {
    temp_folder dir;
    const std::string lab = pix::test::write_tiff_fixture(
        dir, "lab.tif", {{.width = 4, .height = 4, .samples = 3, .photometric = PHOTOMETRIC_CIELAB}});
    const std::string good = pix::test::write_tiff_fixture(
        dir, "good.tif", {{.width = 64, .height = 64, .rows_per_strip = 8, .compression = COMPRESSION_LZW}});
    const bytes whole = pix::test::read_file(good);

    // A directory claiming 100000 x 100000 pixels in one tiny strip.
    pix::test::tiff_builder huge;
    const int big = huge.add_directory();
    // Tags 256 and 257 give 100000 x 100000 pixels of 8 bits with one sample. A single strip (278)
    // is declared with byte count 16 (279), far less than the size it claims.
    huge.longs(big, 256, {100000});
    huge.longs(big, 257, {100000});
    huge.shorts(big, 258, {8});
    huge.shorts(big, 262, {1});
    huge.blob_offset(big, 273, huge.add_blob(bytes(16, 0)));
    huge.shorts(big, 277, {1});
    huge.longs(big, 278, {100000});
    huge.longs(big, 279, {16});
    // A directory whose next-directory link points back at itself.
    pix::test::tiff_builder loop(true);
    const int ifd = loop.add_directory();
    loop.shorts(ifd, 256, {2});
    loop.shorts(ifd, 257, {2});
    loop.shorts(ifd, 258, {8});
    loop.shorts(ifd, 262, {1});
    loop.blob_offset(ifd, 273, loop.add_blob(bytes(4, 9)));
    loop.shorts(ifd, 277, {1});
    loop.shorts(ifd, 278, {2});
    loop.longs(ifd, 279, {4});
    loop.chain(ifd, ifd);
    const bytes looped = loop.build();

    const struct {
        const char* name;
        bytes content;
    } cases[] = {
        {"truncated.tif", bytes(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2))},
        {"garbage.tif", bytes(300, 0x4D)},
        {"empty.tif", {}},
        {"huge.tif", huge.build()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write(c.name, c.content);
        for (int size : {0, 128, 512}) {
            pix::read_image_options options;
            options.size = size;
            // The result is laid out as 2 x 2 first, so the emptiness check proves a failed read
            // clears an existing bitmap, not merely that it was never filled.
            ASSERT_TRUE(options.result.layout(pix::pixel_rgb8, 2, 2));
            EXPECT_FALSE(pix::read_tiff(path, options));
            EXPECT_TRUE(options.result.empty());
        }
    }

    pix::read_image_options options;
    EXPECT_FALSE(pix::read_tiff(lab, options));
    EXPECT_TRUE(options.result.empty());
    pix::image_info info;
    EXPECT_FALSE(pix::read_tiff_info(lab, info));
    // A failed info read leaves width at -1 but still fills file_name from the path.
    EXPECT_EQ(info.width, -1);
    EXPECT_EQ(info.file_name, "lab.tif");

    // The looping file's only image is still read; the loop is not followed forever.
    const pix::bitmap b = read(dir.write("loop.tif", looped), 32);
    ASSERT_EQ(b.width(), 2);
    // The 2 x 2 image's strip holds four bytes of 9. A grey pixel of 9 arrives as {9, 9, 9, 255}.
    EXPECT_EQ(pixel(b, 1, 1), (rgba{9, 9, 9, 255}));

    pix::image_info missing;
    EXPECT_FALSE(pix::read_tiff_info(dir / "sub/missing.tif", missing));
    // The names come from the path alone, so they are set even when the file does not exist.
    EXPECT_EQ(missing.file_name, "missing.tif");
    EXPECT_EQ(missing.folder_name, "sub");
}

// A 2 x 2 grey image of hand-made bytes with the given raw orientation value.
bytes grey_with_orientation(bool big_endian, std::uint16_t orientation) {
    pix::test::tiff_builder t(big_endian);
    const int ifd = t.add_directory();
    t.shorts(ifd, 256, {2});
    t.shorts(ifd, 257, {2});
    t.shorts(ifd, 258, {8});
    t.shorts(ifd, 262, {1});
    t.blob_offset(ifd, 273, t.add_blob(bytes{1, 2, 3, 4}));
    // The value goes in unchecked, so out-of-range values such as 9 can be written.
    t.shorts(ifd, 274, {orientation});
    t.shorts(ifd, 277, {1});
    t.shorts(ifd, 278, {2});
    t.longs(ifd, 279, {4});
    return t.build();
}

TEST(TiffOrientation, ReadsAndRewritesTheTag) {
    temp_folder dir;
    const struct {
        const char* name;
        bytes content;
        unsigned expected;
    } cases[] = {
        {"six.tif", pix::test::read_file(pix::test::write_tiff_fixture(
                        dir, "made.tif", {{.width = 4, .height = 4, .orientation = 6}})),
         6},
        {"nine.tif", grey_with_orientation(false, 9), 1},
        {"seven_mm.tif", grey_with_orientation(true, 7), 7},
        {"none.tif", pix::test::read_file(pix::test::write_tiff_fixture(dir, "plain.tif", {{.width = 4, .height = 4}})), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned orientation = 0;
        EXPECT_TRUE(pix::read_tiff_orientation(dir.write(c.name, c.content), orientation));
        EXPECT_EQ(orientation, c.expected);
    }
    unsigned orientation = 0;
    EXPECT_FALSE(pix::read_tiff_orientation(dir / "missing.tif", orientation));
    // A failed read still sets orientation to 1, not leaving the caller's 0.
    EXPECT_EQ(orientation, 1u);

    const std::string path = dir / "six.tif";
    // Each write rewrites six.tif in place, one after another. Written 0 and 12 read back as 1,
    // while 8 and 3 read back unchanged.
    for (const auto& [written, read_back] : {std::pair{0, 1u}, {8, 8u}, {12, 1u}, {3, 3u}}) {
        ASSERT_TRUE(pix::write_tiff_orientation(path, written));
        EXPECT_TRUE(pix::read_tiff_orientation(path, orientation));
        EXPECT_EQ(orientation, read_back);
    }
    // Rewriting the tag leaves the pixels alone: read without orientation, they are still the
    // unmarked pattern.
    expect_pattern(read(path, 0, false), {.width = 4, .height = 4});
    EXPECT_FALSE(pix::write_tiff_orientation(dir / "missing.tif", 6));
}

TEST(TiffOrientation, ImagesAreStoredAsTheyAreAndTurnedUpright) {
    temp_folder dir;
    for (std::uint16_t o = 1; o <= 8; ++o) {
        SCOPED_TRACE(o);
        const tiff_page page{.width = 6, .height = 3, .rows_per_strip = 2, .orientation = o};
        const std::string path = pix::test::write_tiff_fixture(dir, "o" + std::to_string(o) + ".tif", {page});
        pix::read_image_options stored;
        stored.size = 0;
        stored.apply_orientation = false;
        ASSERT_TRUE(pix::read_tiff(path, stored));
        EXPECT_EQ(stored.orientation, o);
        // The stored read must equal the pattern exactly for every orientation. The upright read
        // is then compared with apply_orientation of that stored bitmap, or with a plain copy for
        // 1.
        expect_pattern(stored.result, page);  // libtiff's own flips are not applied

        pix::read_image_options upright;
        upright.size = 0;
        ASSERT_TRUE(pix::read_tiff(path, upright));
        EXPECT_EQ(upright.orientation, o);
        pix::bitmap expected;
        if (o == 1) {
            EXPECT_TRUE(expected.copy_from(stored.result));
        } else {
            ASSERT_TRUE(pix::apply_orientation(stored.result, expected, o));
        }
        ASSERT_EQ(upright.result.width(), expected.width());
        ASSERT_EQ(upright.result.height(), expected.height());
        EXPECT_EQ(std::memcmp(upright.result.pixels(), expected.pixels(), expected.total_bytes()), 0);

        pix::image_info info;
        ASSERT_TRUE(pix::read_tiff_info(path, info));
        EXPECT_EQ(info.orientation, o);
        // Orientations 5 to 8 swap the axes, so the 6 x 3 page is reported as 3 x 6.
        EXPECT_EQ(info.width, o >= 5 ? 3 : 6);
        EXPECT_EQ(info.height, o >= 5 ? 6 : 3);
    }
    const std::string none = pix::test::write_tiff_fixture(dir, "none.tif", {{.width = 2, .height = 2}});
    pix::read_image_options options;
    // The preset 4 shows read_tiff overwrites the field. A file with no tag gives 0 here, unlike
    // read_tiff_orientation, which gives 1.
    options.orientation = 4;
    ASSERT_TRUE(pix::read_tiff(none, options));
    EXPECT_EQ(options.orientation, 0u);  // the file records none
}

TEST(TiffWrite, TagsFollowThePixelType) {
    temp_folder dir;
    pix::bitmap grey16;
    ASSERT_TRUE(grey16.layout(pix::pixel_grey16, 3, 2));
    for (std::size_t i = 0; i < grey16.pixel_count(); ++i) {
        const std::uint16_t v = static_cast<std::uint16_t>(i * 1000);
        std::memcpy(grey16.pixels() + 2 * i, &v, 2);
    }
    pix::write_image_options options;
    options.source = pix::bitmap::view_of(grey16);
    // The option's density_unit 2 comes out as RESUNIT_CENTIMETER, so the option's numbering is
    // not the tag's own.
    options.density_unit = 2;
    options.density = 72;
    const std::string path = dir / "g16.tif";
    ASSERT_TRUE(pix::write_tiff(path, options));

    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    std::uint16_t photometric = 0, bits = 0, samples = 0, unit = 0;
    float x = 0, y = 0;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y);
    std::vector<std::uint8_t> row(6);
    TIFFReadScanline(tif, row.data(), 1, 0);
    TIFFClose(tif);
    EXPECT_EQ(photometric, PHOTOMETRIC_MINISBLACK);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(samples, 1);
    EXPECT_EQ(unit, RESUNIT_CENTIMETER);
    EXPECT_EQ(x, 72.0f);
    EXPECT_EQ(y, 72.0f);
    // Row 1 holds pixels 3 to 5, that is 3000, 4000 and 5000, compared as raw bytes. 6 bytes is 3
    // pixels of 2 bytes.
    EXPECT_EQ(std::memcmp(row.data(), grey16.row(1), 6), 0);

    // An embedded profile goes into tag 34675; reading it back with read_icc
    // changes nothing (there is no display profile).
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    options.embed_icc = true;
    options.profile = srgb;
    options.source = pix::bitmap::view_of(grey16);
    ASSERT_TRUE(pix::write_tiff(dir / "icc.tif", options));
    // The profile is closed after the write and the options are reset, so later writes in this
    // test do not embed it.
    cmsCloseProfile(srgb);
    options.embed_icc = false;
    options.profile = nullptr;
    tif = TIFFOpen((dir / "icc.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    std::uint32_t icc_length = 0;
    void* icc = nullptr;
    EXPECT_TRUE(TIFFGetField(tif, TIFFTAG_ICCPROFILE, &icc_length, &icc));
    EXPECT_GT(icc_length, 100u);
    TIFFClose(tif);

    pix::bitmap four;
    ASSERT_TRUE(four.layout(pix::pixel_rgba8, 2, 2));
    std::memset(four.pixels(), 77, four.total_bytes());
    options.source = pix::bitmap::view_of(four);
    // All four channels, alpha included, are 77, so a read that scaled colours by alpha would not
    // give 77 back.
    options.density_unit = 1;
    ASSERT_TRUE(pix::write_tiff(dir / "rgba.tif", options));
    const pix::bitmap back = read(dir / "rgba.tif", 0);
    ASSERT_FALSE(back.empty());
    EXPECT_EQ(pixel(back, 1, 1), (rgba{77, 77, 77, 77}));  // unassociated alpha: colours as stored

    pix::bitmap rgb = pix::test::solid(3, 2, {10, 20, 30});
    options.source = pix::bitmap::view_of(rgb);
    srgb = cmsCreate_sRGBProfile();
    options.embed_icc = true;
    options.profile = srgb;
    ASSERT_TRUE(pix::write_tiff(dir / "rgb.tif", options));
    cmsCloseProfile(srgb);
    options.embed_icc = false;
    options.profile = nullptr;
    pix::read_image_options with_icc;
    with_icc.size = 0;
    with_icc.read_icc = true;
    // The recording_log captures messages while it exists. The embedded sRGB profile produces
    // exactly one log line and leaves the colours unchanged.
    osb::recording_log log;
    ASSERT_TRUE(pix::read_tiff(dir / "rgb.tif", with_icc));
    EXPECT_EQ(log.text(), "[Embedded profile]\n");
    EXPECT_EQ(pixel(with_icc.result, 2, 1), (rgba{10, 20, 30, 255}));

    const tiff_page colorimetric{.width = 3, .height = 2, .marker = 9, .colorimetry = true};
    const std::string built = pix::test::write_tiff_fixture(dir, "colorimetric.tif", {colorimetric});
    log.clear();
    // with_icc is reused; read_tiff replaces its result. A colorimetry-tagged fixture is reported
    // at debug level, and its pixels still match the pattern.
    ASSERT_TRUE(pix::read_tiff(built, with_icc));
    EXPECT_EQ(log.text(), "[Colorimetric TIFF]\n");
    EXPECT_EQ(log.entries().at(0).level, osb::log_level::debug);
    expect_pattern(with_icc.result, colorimetric);

    // Float pixel types and pixel_type{4} are refused even with otherwise valid options.
    for (pix::pixel_type refused : {pix::pixel_greyf, pix::pixel_rgbf, pix::pixel_type{4}}) {
        pix::bitmap b;
        ASSERT_TRUE(b.layout(refused, 2, 2));
        options.source = pix::bitmap::view_of(b);
        EXPECT_FALSE(pix::write_tiff(dir / "refused.tif", options)) << refused;
    }
    pix::write_image_options empty;
    // Options with no source fail, as does a path whose folder does not exist.
    EXPECT_FALSE(pix::write_tiff(dir / "empty.tif", empty));
    EXPECT_FALSE(pix::write_tiff(dir / "no/folder/x.tif", options));
}

}  // namespace
