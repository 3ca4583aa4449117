// JPEG encoding: the JFIF header, the quality handed to the library, the
// growing memory buffer, pixel types, and failures that come back as results.
#include "imaging/jpeg/jpeg_encode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>

#include "foundation/log_recorder.h"
#include "imaging/jpeg/jpeg_decode.h"
#include "imaging/jpeg/jpeg_decompressor.h"
#include "imaging/jpeg/jpeg_library.h"
#include "jpeg_fixtures.h"

namespace pix::test {
namespace {

// Sets only quality and the two density fields and keeps the other options at their defaults. A
// failed encode is recorded as a test failure, but the function still returns a copy of whatever
// `out` then holds.
bytes encode_with(const bitmap& image, float quality, int unit, int density) {
    write_image_options options;
    options.quality = quality;
    options.density_unit = unit;
    options.density = density;
    data out;
    EXPECT_TRUE(encode_jpeg_memory(image, options, out));
    return bytes(out.bytes(), out.bytes() + out.length());
}

TEST(JpegEncode, WritesAJfifHeaderWithTheDensity) {
    struct density_case {
        int unit, density;
        int stored_unit, x, y;
    };
    // Each case gives the unit and density passed in, then the unit and X/Y densities expected in
    // the header. Unit 0 stores a 1 x 1 density whatever was asked. Units outside 0 to 2, such as
    // 3 and -1, are stored as 0 but keep the asked density (72 and 300).
    const density_case cases[] = {
        {1, 72, 1, 72, 72}, {2, 28, 2, 28, 28},     {0, 72, 0, 1, 1},
        {3, 72, 0, 72, 72}, {-1, 300, 0, 300, 300},
    };
    bitmap image = solid(16, 128, {40, 80, 120});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        bytes jpeg = encode_with(image, 80.0f, c.unit, c.density);
        // At least 21 bytes are needed so that indices up to 17 and the final two bytes can be
        // read.
        ASSERT_GT(jpeg.size(), 20u);
        // SOI, APP0 "JFIF" 0, version, unit, X and Y density.
        EXPECT_EQ(jpeg[0], 0xFF);
        EXPECT_EQ(jpeg[1], 0xD8);
        EXPECT_EQ(jpeg[2], 0xFF);
        EXPECT_EQ(jpeg[3], 0xE0);
        // Offset 6 follows SOI (bytes 0 and 1), the APP0 marker (2 and 3) and the two-byte segment
        // length (4 and 5). The identifier includes its terminating zero.
        EXPECT_EQ(std::memcmp(&jpeg[6], "JFIF\0", 5), 0);
        // Bytes 11 and 12 hold the version, so the unit byte sits at 13, right after the 5-byte
        // identifier at 6 to 10.
        EXPECT_EQ(jpeg[13], c.stored_unit);
        // Densities are big-endian 16-bit values, so 72 is stored as 0x00 0x48.
        EXPECT_EQ(jpeg[14] << 8 | jpeg[15], c.x);
        EXPECT_EQ(jpeg[16] << 8 | jpeg[17], c.y);
        // The last two bytes must be the EOI marker, so the returned length covers exactly the
        // written stream.
        EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
        EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);
    }
}

// The luminance and chrominance quantisation tables of a JPEG.
std::vector<unsigned> quant_tables(const bytes& jpeg) {
    // Only the header is parsed. If parsing fails, the vector stays empty and can never equal the
    // library's 128 values.
    jpeg::decompressor decoder;
    decoder.read_from(jpeg.data(), jpeg.size());
    std::vector<unsigned> values;
    if (!decoder.read_header()) return values;
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < DCTSIZE2; ++i)
            values.push_back(decoder.info().quant_tbl_ptrs[t]->quantval[i]);
    return values;
}

// The tables the library itself builds for a quality, baseline.
std::vector<unsigned> library_tables(int quality) {
    // A compressor is set up only far enough to build its tables. Compression never starts, so no
    // destination is needed.
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    cinfo.in_color_space = JCS_RGB;
    cinfo.input_components = 3;
    jpeg_set_defaults(&cinfo);
    // TRUE keeps every table entry within the baseline limit of 255, matching what the encoder
    // writes.
    jpeg_set_quality(&cinfo, quality, TRUE);
    std::vector<unsigned> values;
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < DCTSIZE2; ++i) values.push_back(cinfo.quant_tbl_ptrs[t]->quantval[i]);
    jpeg_destroy_compress(&cinfo);
    return values;
}

TEST(JpegEncode, QualityIsTruncatedAndKeptInTheLibrarysRange) {
    struct quality_case {
        float given;
        int used;
    };
    // The fractional part is dropped (80.9 gives 80, 79.9 gives 79). Values below 1, including 0,
    // -3 and NaN, become 1, and 150 becomes 100.
    const quality_case cases[] = {{80.0f, 80},   {80.9f, 80}, {79.9f, 79}, {0.0f, 1},
                                  {150.0f, 100}, {-3.0f, 1},  {NAN, 1}};
    bitmap image = solid(16, 16, {1, 2, 3});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(quant_tables(encode_with(image, c.given, 1, 72)), library_tables(c.used));
    }
    EXPECT_EQ(jpeg_quality(80.9f), 80);
    // 1e30, far outside the int range, must still give 100.
    EXPECT_EQ(jpeg_quality(1e30f), 100);
}

// 97 x 61 is not a multiple of 8 or 16, so the edge blocks are partial.
TEST(JpegEncode, DecodedPixelsMatchTheSource) {
    bitmap image;
    EXPECT_TRUE(image.layout(pixel_rgb8, 97, 61));
    for (int y = 0; y < 61; ++y)
        for (int x = 0; x < 97; ++x) {
            std::uint8_t* p = image.row(y) + 3 * x;
            // x * 2 reaches 192, y * 4 reaches 240, and 200 - x runs from 200 down to 104, so
            // every value fits in a byte without wrapping.
            p[0] = std::uint8_t(x * 2);
            p[1] = std::uint8_t(y * 4);
            p[2] = std::uint8_t(200 - x);
        }
    bytes jpeg = encode_with(image, 95.0f, 1, 72);
    read_image_options options;
    // A size of 0 reads the image at full size, as the 97 x 61 checks below require.
    options.size = 0;
    ASSERT_TRUE(read_jpeg_memory(jpeg.data(), jpeg.size(), options));
    ASSERT_EQ(options.result.width(), 97);
    ASSERT_EQ(options.result.height(), 61);
    int worst = 0;
    // Bytes are compared position by position, which assumes the decoded bitmap has the source's
    // 3-byte RGB layout. At quality 95, no channel may be off by more than 12.
    for (std::size_t i = 0; i < image.total_bytes(); ++i)
        worst = std::max(worst, std::abs(int(image.pixels()[i]) - int(options.result.pixels()[i])));
    EXPECT_LE(worst, 12);
}

TEST(JpegEncode, TheBufferGrowsAndTheLengthIsExact) {
    // Noise compresses badly: far more than the first 4096 bytes.
    bitmap image;
    EXPECT_TRUE(image.layout(pixel_rgb8, 200, 200));
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < image.total_bytes(); ++i) {
        state = state * 1103515245u + 12345u;
        // Only the top 8 bits of the 32-bit state are kept for each byte.
        image.pixels()[i] = std::uint8_t(state >> 24);
    }
    data out;
    out.name = "kept";
    ASSERT_TRUE(encode_jpeg_memory(image, write_image_options{}, out));
    // The result must exceed 16384 bytes, so the buffer has to grow several times beyond its first
    // 4096 bytes.
    EXPECT_GT(out.length(), 4096u * 4);
    // After encoding, `out` owns its memory, and its name is untouched.
    EXPECT_TRUE(out.owns());
    EXPECT_EQ(out.name, "kept");
    // EOI sitting at length - 2 and length - 1 shows that the reported length excludes any spare
    // capacity.
    EXPECT_EQ(out.bytes()[out.length() - 2], 0xFF);
    EXPECT_EQ(out.bytes()[out.length() - 1], 0xD9);
    read_image_options options;
    options.size = 0;
    EXPECT_TRUE(read_jpeg_memory(out.bytes(), out.length(), options));
    EXPECT_EQ(options.result.width(), 200);
}

TEST(JpegEncode, OtherPixelTypesAreConvertedOrRefused) {
    bitmap rgb = solid(20, 10, {200, 100, 50});
    bitmap rgba;
    EXPECT_TRUE(rgba.layout(pixel_rgba8, 20, 10));
    bitmap rgb16;
    EXPECT_TRUE(rgb16.layout(pixel_rgb16, 20, 10));
    for (std::size_t i = 0; i < rgb.pixel_count(); ++i) {
        for (int c = 0; c < 3; ++c) {
            rgba.pixels()[4 * i + c] = rgb.pixels()[3 * i + c];
            // The 8-bit value goes into the high byte, e.g. 200 becomes 51200. It is copied in
            // native byte order.
            std::uint16_t v = std::uint16_t(rgb.pixels()[3 * i + c] << 8);
            std::memcpy(rgb16.pixels() + 6 * i + 2 * c, &v, 2);
        }
        // An alpha of 7 must not affect the decoded colour, which is checked against the opaque
        // RGB values.
        rgba.pixels()[4 * i + 3] = 7;
    }
    for (const bitmap* source : {&rgba, &rgb16}) {
        SCOPED_TRACE(source->type());
        bytes jpeg = encode_with(*source, 90.0f, 1, 72);
        read_image_options options;
        options.size = 0;
        ASSERT_TRUE(read_jpeg_memory(jpeg.data(), jpeg.size(), options));
        // (10, 5) is the image centre, away from the edges; the tolerance is 6 per channel.
        EXPECT_TRUE(near(pixel_at(options.result, 10, 5), {200, 100, 50}, 6));
    }
    // Types with no conversion to RGB, and empty bitmaps, are refused; out is untouched.
    bitmap odd;
    // Layout accepts type 0, but the encoder has no RGB conversion for it.
    EXPECT_TRUE(odd.layout(0, 4, 4));
    bitmap empty;
    data out;
    // `out` is given 3 bytes beforehand so the checks can show that a refusal leaves it untouched.
    EXPECT_TRUE(out.assign(bytes{1, 2, 3}));
    EXPECT_FALSE(encode_jpeg_memory(odd, write_image_options{}, out));
    EXPECT_FALSE(encode_jpeg_memory(empty, write_image_options{}, out));
    EXPECT_EQ(out.length(), 3u);
}

TEST(JpegEncode, RawBuffersMustHoldEveryRow) {
    // 10 x 4 pixels of 3 bytes each makes 120 bytes, all set to 100.
    bytes pixels(10 * 4 * 3, 100);
    data out;
    EXPECT_TRUE(encode_jpeg_buffer(pixels, 10, 4, 80, 1, 72, out));
    data refused;
    // 10 x 5 x 3 = 150 bytes would be needed, but the buffer holds only 120.
    EXPECT_FALSE(encode_jpeg_buffer(pixels, 10, 5, 80, 1, 72, refused));  // one row short
    EXPECT_FALSE(encode_jpeg_buffer(pixels, 10, 0, 80, 1, 72, refused));  // no rows
    EXPECT_FALSE(encode_jpeg_buffer(pixels, 0, 4, 80, 1, 72, refused));
    EXPECT_FALSE(encode_jpeg_buffer({}, 10, 4, 80, 1, 72, refused));
    // None of the four refused calls writes anything to `refused`.
    EXPECT_TRUE(refused.empty());
}

TEST(JpegWrite, WritesFilesAndRefusesWhatItCannotCreate) {
    temp_folder dir;
    bitmap image = solid(30, 20, {0, 128, 255});
    write_image_options options;
    options.source = bitmap::view_of(image);
    std::string path = dir / "out.jpg";
    ASSERT_TRUE(write_jpeg(path, options));
    read_image_options read;
    read.size = 0;
    ASSERT_TRUE(read_jpeg(path, read));
    EXPECT_TRUE(near(pixel_at(read.result, 15, 10), {0, 128, 255}));

    std::string missing = dir / "no/such/folder/out.jpg";
    osb::recording_log log;
    EXPECT_FALSE(write_jpeg(missing, options));
    // The log line must be exactly "can't open " and the path, followed by a newline.
    EXPECT_EQ(log.text(), "can't open " + missing + "\n");

    std::string fifo = dir / "fifo.jpg";
    // The FIFO has no reader, so write_jpeg must return false rather than wait. The quiet log
    // takes its message.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    osb::recording_log quiet;
    EXPECT_FALSE(write_jpeg(fifo, options));

    // A source that cannot be encoded leaves no file behind.
    write_image_options empty;
    // Default options have no source to encode. The stat failure below shows that no file was
    // created.
    EXPECT_FALSE(write_jpeg(dir / "empty.jpg", empty));
    struct stat info {};
    EXPECT_NE(stat((dir / "empty.jpg").c_str(), &info), 0);
}

}  // namespace
}  // namespace pix::test
