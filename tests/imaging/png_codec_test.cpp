/*
 * Tests the PNG reader and writer against files built here with libpng itself. write_fixture()
 * turns a png_fixture into a file, read_png() is expected to return every layout as 8-bit RGBA,
 * and read_png_info() to report the size, pixel type and bare file name. The large-image test sets
 * a decode cap and checks which sizes are shrunk while reading and which are refused. Broken files
 * are made by patching the bytes of a good one, with chunk_crc() recomputing the IHDR checksum
 * when the change must get past the CRC check. On the writing side, layout_of() walks the chunks
 * of the written file to check the header fields and the first raw deflate bytes.
 */
#include "imaging/png/png_codec.h"

#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "foundation/log_recorder.h"
#include "imaging/jpeg_fixtures.h"

namespace {

using pix::test::bytes;
using pix::test::temp_folder;

// What a fixture PNG holds: rows of packed samples as libpng expects them
// (16-bit samples big-endian), with an optional palette and tRNS chunk.
struct png_fixture {
    // colour_type takes libpng's PNG_COLOR_TYPE_* values; bit_depth is bits per sample.
    int width, height, bit_depth, colour_type;
    bytes samples;  // height rows, each (width x channels x bit depth + 7) / 8 bytes
    std::vector<png_color> palette = {};
    bytes palette_alpha = {};                     // tRNS of a palette image
    std::optional<png_color_16> colour_key = {};  // tRNS of a grey or RGB image
    bool srgb = false;
    bool interlaced = false;
};

std::size_t row_bytes_of(const png_fixture& f) {
    // Palette and grey both count as one channel, since a palette sample is an index.
    const int channels = f.colour_type == PNG_COLOR_TYPE_RGB         ? 3
                         : f.colour_type == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                         : f.colour_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                      : 1;
    // Rows are padded to whole bytes: grey at 1 bit and width 8 gives (8 + 7) / 8 = 1 byte, RGB at
    // 16 bits and width 1 gives (48 + 7) / 8 = 6.
    return (static_cast<std::size_t>(f.width) * channels * f.bit_depth + 7) / 8;
}

// Writes the fixture with libpng; no objects with destructors live here.
bool write_fixture_file(std::FILE* file, const png_fixture* f, png_bytep* rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here; both structs are then freed and false is
    // returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, f->width, f->height, f->bit_depth, f->colour_type,
                 f->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!f->palette.empty())
        png_set_PLTE(png, info, f->palette.data(), static_cast<int>(f->palette.size()));
    // Palette entries past the end of the alpha list stay opaque, which the palette_alpha case
    // relies on for its third colour.
    if (!f->palette_alpha.empty())
        png_set_tRNS(png, info, f->palette_alpha.data(), static_cast<int>(f->palette_alpha.size()),
                     nullptr);
    if (f->colour_key) {
        png_color_16 key = *f->colour_key;
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    if (f->srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_set_rows(png, info, rows);
    // PNG_TRANSFORM_IDENTITY writes the rows exactly as given, so 16-bit samples must already be
    // big-endian in samples.
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

std::string write_fixture(const temp_folder& dir, const std::string& name, const png_fixture& f) {
    const std::string path = dir / name;
    std::vector<png_bytep> rows;
    // The row pointers are non-const, so they point into a local copy that lives until the write
    // is done.
    bytes samples = f.samples;
    for (int y = 0; y < f.height; ++y) rows.push_back(samples.data() + y * row_bytes_of(f));
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // EXPECT, not ASSERT, because this function returns a value.
    EXPECT_NE(file, nullptr);
    EXPECT_TRUE(write_fixture_file(file, &f, rows.data()));
    std::fclose(file);
    return path;
}

using rgba = std::array<int, 4>;

// The CRC of a PNG chunk (type and data).
std::uint32_t chunk_crc(const std::uint8_t* p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // Bitwise reflected CRC-32 with the polynomial 0xEDB88320: 0u - (c & 1u) is all ones when
        // the low bit is set and zero otherwise, so the polynomial is applied only then.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

rgba pixel(const pix::bitmap& b, int x, int y) {
    const std::uint8_t* p = b.row(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

struct read_case {
    const char* name;
    png_fixture fixture;
    rgba first, last;  // top-left and bottom-right pixels after reading
    // The pixel_type read_png_info() should report; only the 16-bit RGB case expects a different
    // value from the rest.
    int info_type;
};

TEST(PngRead, ExpandsEveryLayoutToRgba) {
    // Each fixture is small enough that its first and last pixels cover it. In grey1 the byte 0x80
    // sets only the first of eight pixels, which reads as white. 16-bit samples keep their high
    // byte, so 0x1234 gives 0x12. In palette_alpha, index 0 has alpha 0 and index 2, past the two
    // tRNS entries, stays opaque. In grey_key, the key's grey field is 6, so sample 6 becomes
    // transparent.
    const read_case cases[] = {
        {"rgb8", {2, 1, 8, PNG_COLOR_TYPE_RGB, {10, 20, 30, 40, 50, 60}}, {10, 20, 30, 255},
         {40, 50, 60, 255}, 5},
        {"rgba8", {1, 2, 8, PNG_COLOR_TYPE_RGB_ALPHA, {1, 2, 3, 4, 5, 6, 7, 8}}, {1, 2, 3, 4},
         {5, 6, 7, 8}, 5},
        {"grey1", {8, 1, 1, PNG_COLOR_TYPE_GRAY, {0x80}}, {255, 255, 255, 255}, {0, 0, 0, 255}, 5},
        {"grey_alpha", {2, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, {9, 100, 200, 7}}, {9, 9, 9, 100},
         {200, 200, 200, 7}, 5},
        {"rgb16", {1, 2, 16, PNG_COLOR_TYPE_RGB, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xFF, 0xFF, 0, 1, 0x80, 0}},
         {0x12, 0x56, 0x9A, 255}, {0xFF, 0, 0x80, 255}, 10},
        {"rgba16", {1, 1, 16, PNG_COLOR_TYPE_RGB_ALPHA, {1, 0, 2, 0, 3, 0, 4, 0}}, {1, 2, 3, 4},
         {1, 2, 3, 4}, 5},
        {"palette", {2, 1, 8, PNG_COLOR_TYPE_PALETTE, {1, 0}, {{10, 20, 30}, {40, 50, 60}}},
         {40, 50, 60, 255}, {10, 20, 30, 255}, 5},
        {"palette_alpha",
         {3, 1, 8, PNG_COLOR_TYPE_PALETTE, {0, 1, 2}, {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}}, {0, 128}},
         {10, 20, 30, 0}, {70, 80, 90, 255}, 5},
        {"grey_key", {2, 1, 8, PNG_COLOR_TYPE_GRAY, {5, 6}, {}, {}, png_color_16{0, 0, 0, 0, 6}},
         {5, 5, 5, 255}, {6, 6, 6, 0}, 5},
        {"interlaced",
         {3, 9, 8, PNG_COLOR_TYPE_GRAY, {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 90},
          {}, {}, {}, false, true},
         {1, 1, 1, 255}, {90, 90, 90, 255}, 5},
    };
    temp_folder dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write_fixture(dir, std::string(c.name) + ".png", c.fixture);
        pix::read_image_options options;
        options.size = 16;  // ignored: PNG files are read at full size
        // Set to 7 to show that read_png leaves the orientation alone.
        options.orientation = 7;
        ASSERT_TRUE(pix::read_png(path, options));
        const pix::bitmap& b = options.result;
        ASSERT_EQ(b.type(), pix::pixel_rgba8);
        EXPECT_EQ(b.width(), c.fixture.width);
        EXPECT_EQ(b.height(), c.fixture.height);
        EXPECT_EQ(pixel(b, 0, 0), c.first);
        EXPECT_EQ(pixel(b, b.width() - 1, b.height() - 1), c.last);
        EXPECT_EQ(options.orientation, 7u);

        pix::image_info info;
        ASSERT_TRUE(pix::read_png_info(path, info));
        EXPECT_EQ(info.width, c.fixture.width);
        EXPECT_EQ(info.height, c.fixture.height);
        EXPECT_EQ(info.pixel_type, c.info_type);
        // file_name holds the name alone, without the folder.
        EXPECT_EQ(info.file_name, std::string(c.name) + ".png");
    }
}

TEST(PngRead, ReusesAMatchingResultAndReadsSrgbFilesUnchanged) {
    temp_folder dir;
    png_fixture f{1, 1, 8, PNG_COLOR_TYPE_RGB, {200, 100, 50}};
    f.srgb = true;
    const std::string path = write_fixture(dir, "s.png", f);
    pix::read_image_options options;
    options.read_icc = true;
    // The result is laid out beforehand with the size and type read_png produces, and the same
    // buffer address afterwards shows it was reused rather than allocated again.
    ASSERT_TRUE(options.result.layout(pix::pixel_rgba8, 1, 1));
    const std::uint8_t* buffer = options.result.pixels();
    // With read_icc set, an sRGB chunk still gives the stored values back.
    ASSERT_TRUE(pix::read_png(path, options));
    EXPECT_EQ(options.result.pixels(), buffer);
    EXPECT_EQ(pixel(options.result, 0, 0), (rgba{200, 100, 50, 255}));
}

// A width x height RGB fixture of four quadrants (quadrant_colours).
png_fixture quadrant_png(int width, int height, bool interlaced) {
    png_fixture f{width, height, 8, PNG_COLOR_TYPE_RGB, {}};
    f.interlaced = interlaced;
    f.samples.resize(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const pix::test::rgb& c =
                pix::test::quadrant_colours[(y >= height / 2) * 2 + (x >= width / 2)];
            std::uint8_t* p = f.samples.data() + (std::size_t(y) * width + x) * 3;
            p[0] = static_cast<std::uint8_t>(c.r);
            p[1] = static_cast<std::uint8_t>(c.g);
            p[2] = static_cast<std::uint8_t>(c.b);
        }
    return f;
}

TEST(PngRead, LargeImagesAreShrunkAsTheyAreReadWithinTheCap) {
    temp_folder dir;
    const std::string plain = write_fixture(dir, "plain.png", quadrant_png(1000, 600, false));
    const std::string interlaced = write_fixture(dir, "adam7.png", quadrant_png(1000, 600, true));
    struct large_case {
        const char* name;
        const std::string* path;
        int size;
        std::int64_t cap;
        int width, height;  // 0: refused
    };
    // 1000 x 600 is 600000 pixels, three times this cap, while 500 x 300 is 150000 and fits.
    const std::int64_t low = 200000;
    // Size 0 asks for the full size: the low cap refuses it, and max_pixel_count lets it be read
    // whole. At size 300 the image stays whole, since halving would give 500, not more than twice
    // 300. The interlaced file is read whole even at size 100, so the low cap refuses it.
    const large_case cases[] = {
        {"shrunk", &plain, 100, low, 500, 300},  // 1/2 leaves more than twice the size
        {"shrunk_more", &plain, 40, low, 250, 150},
        {"full_over_cap", &plain, 0, low, 0, 0},
        {"full", &plain, 0, pix::max_pixel_count, 1000, 600},
        {"not_shrunk", &plain, 300, pix::max_pixel_count, 1000, 600},
        {"interlaced_whole", &interlaced, 100, pix::max_pixel_count, 1000, 600},
        {"interlaced_over_cap", &interlaced, 100, low, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pix::test::scoped_decode_cap cap(c.cap);
        pix::read_image_options options;
        options.size = c.size;
        // The recorder gathers log text while it lives, so a refusal can be checked for its "too
        // large" message.
        osb::recording_log log;
        EXPECT_EQ(pix::read_png(*c.path, options), c.width > 0);
        EXPECT_EQ(options.result.width(), c.width);
        EXPECT_EQ(options.result.height(), c.height);
        if (c.width == 0) {
            EXPECT_NE(log.text().find("too large"), std::string::npos) << log.text();
            continue;
        }
        const pix::bitmap& b = options.result;
        for (int q = 0; q < 4; ++q) {
            const pix::test::rgb& c = pix::test::quadrant_colours[q];
            // Samples the middle of each quadrant, at (3w/4, 3h/4) for q 3, away from the borders
            // between quadrants.
            EXPECT_EQ(pixel(b, (q % 2 * 2 + 1) * b.width() / 4, (q / 2 * 2 + 1) * b.height() / 4),
                      (rgba{c.r, c.g, c.b, 255}))
                << q;
        }
    }
}

TEST(PngRead, FailuresLeaveNoImageAndNoNames) {
    temp_folder dir;
    // A 4 x 4 RGB file with every sample 7, written once and read back as bytes to patch.
    const bytes good = [&] {
        return pix::test::read_file(
            write_fixture(dir, "good.png", {4, 4, 8, PNG_COLOR_TYPE_RGB, bytes(48, 7)}));
    }();
    // A header claiming 100000 x 100000 pixels: over the pixel limit, refused before allocation.
    bytes huge = good;
    const std::uint8_t dims[8] = {0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0};
    // Offset 16 is past the 8-byte signature and the IHDR length and type, where the width and
    // height start, 4 big-endian bytes each.
    std::memcpy(huge.data() + 16, dims, 8);
    // The CRC covers IHDR's type and its 13 data bytes, 17 bytes from offset 12, and sits right
    // after them at 29; recomputing it lets the file pass the checksum and reach the size check.
    const std::uint32_t crc = chunk_crc(huge.data() + 12, 17);
    const std::uint8_t crc_bytes[4] = {std::uint8_t(crc >> 24), std::uint8_t(crc >> 16),
                                       std::uint8_t(crc >> 8), std::uint8_t(crc)};
    std::memcpy(huge.data() + 29, crc_bytes, 4);
    bytes bad_crc = good;
    // Byte 20 is in the height field; the old CRC is kept, so only the checksum is wrong.
    bad_crc[20] ^= 1;

    const struct {
        const char* name;
        bytes content;
    } cases[] = {
        {"jpeg.png", pix::test::encode(pix::test::solid(8, 8, {1, 2, 3}))},
        {"truncated.png", bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() - 30))},
        {"header_only.png", bytes(good.begin(), good.begin() + 33)},
        {"huge.png", huge},
        {"bad_crc.png", bad_crc},
        {"empty.png", {}},
    };
    // The cases are a JPEG under a .png name, a file missing its last 30 bytes, one that ends
    // right after IHDR at 33 bytes, the oversized header, the bad CRC and an empty file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write(c.name, c.content);
        pix::read_image_options options;
        // A 2 x 2 result is laid out first, so each failure must also empty it.
        ASSERT_TRUE(options.result.layout(pix::pixel_rgb8, 2, 2));
        EXPECT_FALSE(pix::read_png(path, options));
        EXPECT_TRUE(options.result.empty());
    }
    pix::image_info info;
    EXPECT_FALSE(pix::read_png_info(dir / "jpeg.png", info));
    EXPECT_TRUE(info.file_name.empty());

    unsigned orientation = 0;
    EXPECT_FALSE(pix::read_png_orientation(dir / "missing.png", orientation));
    // A missing file fails and sets the orientation to 1.
    EXPECT_EQ(orientation, 1u);
    EXPECT_TRUE(pix::read_png_orientation(dir / "good.png", orientation));
    // Writing an orientation to a PNG file is refused.
    EXPECT_FALSE(pix::write_png_orientation());
}

// The IHDR fields and the first IDAT chunk's data of a PNG file.
struct png_layout {
    int bit_depth = 0, colour_type = 0;
    bytes idat;
};

png_layout layout_of(const bytes& file) {
    png_layout out;
    auto be32 = [&](std::size_t at) {
        return std::uint32_t(file[at]) << 24 | std::uint32_t(file[at + 1]) << 16 |
               std::uint32_t(file[at + 2]) << 8 | file[at + 3];
    };
    // Chunks start after the 8-byte signature; each has a 4-byte length, a 4-byte type, the data
    // and a 4-byte CRC, hence the step of 12 + length.
    for (std::size_t at = 8; at + 8 <= file.size();) {
        const std::uint32_t length = be32(at);
        const std::string type(file.begin() + at + 4, file.begin() + at + 8);
        if (type == "IHDR") {
            // IHDR data starts with the width and height, 4 bytes each, followed by the bit depth
            // and colour type at data offsets 8 and 9, that is at + 16 and at + 17.
            out.bit_depth = file[at + 16];
            out.colour_type = file[at + 17];
        } else if (type == "IDAT" && out.idat.empty()) {
            out.idat.assign(file.begin() + at + 8, file.begin() + at + 8 + length);
        }
        at += 12 + length;
    }
    return out;
}

TEST(PngWrite, ColourTypeDepthCompressionAndByteOrder) {
    temp_folder dir;
    pix::bitmap rgb = pix::test::quadrants(16, 8);

    pix::write_image_options options;
    options.source = pix::bitmap::view_of(rgb);
    // Compression 2 must choose zlib's maximum level: the top two bits of the second zlib header
    // byte (FLEVEL) are 3.
    options.compression = 2;
    ASSERT_TRUE(pix::write_png(dir / "level9.png", options));
    png_layout l = layout_of(pix::test::read_file(dir / "level9.png"));
    EXPECT_EQ(l.colour_type, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(l.bit_depth, 8);
    ASSERT_GE(l.idat.size(), 2u);
    EXPECT_EQ(l.idat[1] >> 6, 3);  // zlib header: maximum compression

    // Compression 0 gives FLEVEL 0 and stored, uncompressed blocks.
    options.compression = 0;
    ASSERT_TRUE(pix::write_png(dir / "stored.png", options));
    l = layout_of(pix::test::read_file(dir / "stored.png"));
    EXPECT_EQ(l.idat[1] >> 6, 0);
    // After the 2-byte zlib header come the stored block's 1-byte header, its 2-byte length and
    // 2-byte inverted length, so the first row's filter byte is at 7 and its data starts at 8.
    ASSERT_GE(l.idat.size(), 8u);
    EXPECT_EQ(l.idat[7], 0);  // first row: filter type none
    EXPECT_EQ(l.idat[8], 255);  // then its first red sample, stored as it is

    pix::read_image_options back;
    ASSERT_TRUE(pix::read_png(dir / "level9.png", back));
    // quadrants(16, 8) has white at the bottom right and blue at the bottom left, and reading the
    // level 9 file back must give them unchanged.
    EXPECT_EQ(pixel(back.result, 15, 7), (rgba{255, 255, 255, 255}));
    EXPECT_EQ(pixel(back.result, 0, 7), (rgba{0, 0, 255, 255}));

    pix::bitmap grey16;
    ASSERT_TRUE(grey16.layout(pix::pixel_grey16, 2, 1));
    // The samples sit in host order in memory, but the PNG must hold them big-endian, so 0x1234
    // becomes the bytes 0x12, 0x34.
    const std::uint16_t samples[2] = {0x1234, 0xABCD};
    std::memcpy(grey16.pixels(), samples, sizeof samples);
    pix::write_image_options g;
    g.source = pix::bitmap::view_of(grey16);
    ASSERT_TRUE(pix::write_png(dir / "g16.png", g));
    l = layout_of(pix::test::read_file(dir / "g16.png"));
    EXPECT_EQ(l.colour_type, PNG_COLOR_TYPE_GRAY);
    EXPECT_EQ(l.bit_depth, 16);
    ASSERT_GE(l.idat.size(), 12u);
    // These offsets are those of the stored layout above, so with default options the data is
    // expected to be stored uncompressed as well.
    EXPECT_EQ((bytes{l.idat.begin() + 8, l.idat.begin() + 12}), (bytes{0x12, 0x34, 0xAB, 0xCD}));
}

TEST(PngWrite, RefusesWhatItCannotWrite) {
    temp_folder dir;
    pix::bitmap floats;
    ASSERT_TRUE(floats.layout(pix::pixel_rgbf, 2, 2));
    pix::write_image_options options;
    options.source = pix::bitmap::view_of(floats);
    // Float pixels are refused, as are options with no source and a path into a folder that does
    // not exist.
    EXPECT_FALSE(pix::write_png(dir / "f.png", options));
    pix::write_image_options empty;
    EXPECT_FALSE(pix::write_png(dir / "e.png", empty));

    pix::bitmap rgb = pix::test::solid(2, 2, {1, 2, 3});
    options.source = pix::bitmap::view_of(rgb);
    EXPECT_FALSE(pix::write_png(dir / "no/such/folder/x.png", options));

    std::vector<std::string> extensions;
    pix::png_extensions(extensions);
    // Upper case first, then lower.
    EXPECT_EQ(extensions, (std::vector<std::string>{".PNG", ".png"}));
}

}  // namespace
