/*
 * Tests WriteTiff, which turns a cr2_record into an uncompressed RGB TIFF of 8 or 16 bits on an
 * osb::mem_stream. Sensor records are trimmed to whole Bayer blocks and halved; RGB records are
 * taken as they are. The written files are read back by libtiff and compared with expected_output,
 * which computes the scaling on its own. exiftool checks the tags. Each refusal must log exactly
 * one line and write no bytes, and a stream too small for the file must fail.
 */
#include "imaging/cr2/cr2_tiff_writer.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/log_recorder.h"
#include "foundation/mem_stream.h"
#include "imaging/jpeg_fixtures.h"
#include "tests/common/command_output.h"

namespace {

using pix::cr2::cr2_record;
using bytes = std::vector<std::uint8_t>;

struct tiff_closer {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

// What libtiff reads back from a written file.
struct read_back {
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 0, samples = 0, photometric = 0, compression = 0, planar = 0;
    // Three samples per pixel, since the writer always gives RGB.
    std::vector<std::uint32_t> values;  // every sample, row by row
};

// Returns false only if libtiff cannot open the file or a scanline fails; tags that are missing
// keep their zeros.
bool read_with_libtiff(const std::string& path, read_back& out) {
    const std::unique_ptr<TIFF, tiff_closer> t(TIFFOpen(path.c_str(), "r"));
    if (!t) return false;
    TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &out.width);
    TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &out.height);
    TIFFGetField(t.get(), TIFFTAG_BITSPERSAMPLE, &out.bits);
    TIFFGetField(t.get(), TIFFTAG_SAMPLESPERPIXEL, &out.samples);
    TIFFGetField(t.get(), TIFFTAG_PHOTOMETRIC, &out.photometric);
    TIFFGetField(t.get(), TIFFTAG_COMPRESSION, &out.compression);
    // The defaulted read gives a planar value even when the file has no such tag.
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_PLANARCONFIG, &out.planar);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(TIFFScanlineSize(t.get())));
    for (std::uint32_t y = 0; y < out.height; ++y) {
        if (TIFFReadScanline(t.get(), line.data(), y) < 0) return false;
        // 16-bit samples are put together low byte first.
        for (std::uint32_t i = 0; i < out.width * 3; ++i)
            out.values.push_back(out.bits == 8 ? line[i]
                                               : static_cast<std::uint32_t>(line[2 * i] | line[2 * i + 1] << 8));
    }
    return true;
}

// The check of WriteTiff's result runs inside the helper, so a failing write still returns
// whatever the stream holds.
bytes write(const cr2_record& r, int bits) {
    osb::mem_stream out;
    out.open();
    EXPECT_TRUE(pix::cr2::WriteTiff(r, bits, out));
    const auto c = out.contents();
    return {c.begin(), c.end()};
}

// The output the definition asks for: each channel times 0.98 x full / (2 x its mean), rounded
// and clipped; `pixels` holds the RGB values before scaling.
std::vector<std::uint32_t> expected_output(const std::vector<std::array<double, 3>>& pixels,
                                           int bits) {
    const double full = bits == 8 ? 255 : 65535;
    // Each channel's mean over all pixels of the picture.
    std::array<double, 3> mean{};
    for (const auto& p : pixels)
        for (int c = 0; c < 3; ++c) mean[c] += p[c] / static_cast<double>(pixels.size());
    std::vector<std::uint32_t> out;
    for (const auto& p : pixels)
        for (int c = 0; c < 3; ++c) {
            // A value at its channel's mean maps to 0.49 of full scale: 0.49 × 255 = 124.95, which
            // rounds to 125. A channel whose mean is 0 gives 0.
            const double scaled = mean[c] > 0 ? p[c] * 0.98 * full / (2 * mean[c]) : 0;
            // Adding 0.5 and flooring rounds halves up; the min clips at full scale.
            out.push_back(static_cast<std::uint32_t>(std::min(std::floor(scaled + 0.5), full)));
        }
    return out;
}

// Sensor data of 9 x 7 with the borders trimmed (top 1, left 1, right 0, bottom 0): whole
// Bayer blocks start at row 2 and column 2, so the picture is 3 x 2 pixels.
cr2_record sensor_record() {
    cr2_record r;
    r.raw_width = 9;
    r.raw_height = 7;
    r.data_kind = pix::cr2::cr2_sensor16;
    r.component_count = 2;
    r.precision = 14;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
            r.sensor_samples.push_back(static_cast<std::uint16_t>(1000 + 300 * y + 37 * x + (x * y) % 5));
    r.trim_top = 1;
    r.trim_left = 1;
    return r;
}

TEST(WriteTiff, SensorDataHalvedScaledAndReadBackByLibtiff) {
    const cr2_record r = sensor_record();
    std::vector<std::array<double, 3>> pixels;
    // The block rows are 2 and 4 (6 has no row below it); the block columns are 2, 4 and 6.
    for (int by = 2; by + 1 < 7; by += 2)
        for (int bx = 2; bx + 1 < 9; bx += 2) {
            auto at = [&](int x, int y) { return double(r.sensor_samples[static_cast<std::size_t>(y * 9 + x)]); };
            // Each block gives red from its top left, green as the mean of top right and bottom
            // left, and blue from its bottom right.
            pixels.push_back({at(bx, by), (at(bx + 1, by) + at(bx, by + 1)) / 2, at(bx + 1, by + 1)});
        }
    ASSERT_EQ(pixels.size(), 6u);
    pix::test::temp_folder dir;
    for (const int bits : {8, 16}) {
        SCOPED_TRACE(bits);
        const bytes file = write(r, bits);
        // The header plus 3 × 2 pixels of 3 channels: 36 bytes at 8 bits, 72 at 16.
        EXPECT_EQ(file.size(), pix::cr2::tiff_header_size + 3u * 2u * 3u * (bits / 8u));
        const std::string path = dir.write("sensor" + std::to_string(bits) + ".tif", file);
        read_back b;
        ASSERT_TRUE(read_with_libtiff(path, b));
        EXPECT_EQ(b.width, 3u);
        EXPECT_EQ(b.height, 2u);
        EXPECT_EQ(b.bits, bits);
        EXPECT_EQ(b.samples, 3);
        EXPECT_EQ(b.photometric, PHOTOMETRIC_RGB);
        EXPECT_EQ(b.compression, COMPRESSION_NONE);
        EXPECT_EQ(b.planar, PLANARCONFIG_CONTIG);
        EXPECT_EQ(b.values, expected_output(pixels, bits));
    }
}

TEST(WriteTiff, RgbDataScaledAndClipped) {
    cr2_record r;
    r.raw_width = 4;
    r.raw_height = 1;
    r.data_kind = pix::cr2::cr2_rgb8;
    r.precision = 8;
    // Red even (every value the mean: 0.49 of full scale), green with one bright value
    // (clipped), blue all zero.
    r.rgb_samples = {50, 10, 0, 50, 10, 0, 50, 10, 0, 50, 250, 0};
    pix::test::temp_folder dir;
    for (const int bits : {8, 16}) {
        SCOPED_TRACE(bits);
        read_back b;
        ASSERT_TRUE(read_with_libtiff(dir.write("rgb.tif", write(r, bits)), b));
        ASSERT_EQ(b.values.size(), 12u);
        // 0.49 × 65535 = 32112.15, which rounds down to 32112.
        const std::uint32_t half = bits == 8 ? 125 : 32112;  // 0.49 x 255, 0.49 x 65535
        const std::uint32_t full = bits == 8 ? 255 : 65535;
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(b.values[x * 3], half) << x;
            EXPECT_EQ(b.values[x * 3 + 2], 0u) << x;
        }
        EXPECT_EQ(b.values[10], full);  // 250 x 0.98 / (2 x 70) of full scale: clipped
        // 10 × 0.98 / 140 of full scale: 17.85, which rounds to 18 at 8 bits.
        EXPECT_EQ(b.values[1], static_cast<std::uint32_t>(std::floor(10 * 0.98 * full / 140 + 0.5)));
    }
}

TEST(WriteTiff, ExiftoolReadsTheTags) {
    pix::test::temp_folder dir;
    const std::string path = dir.write("tags.tif", write(sensor_record(), 16));
    const std::string tags = osb::test::run_command(
        "exiftool -s -s -s -ImageWidth -ImageHeight -BitsPerSample "
        "-Compression -PhotometricInterpretation -SamplesPerPixel "
        "-XResolution -ResolutionUnit -Warning '" +
        path + "' 2>&1");
    // The triple -s prints values only, one line per tag in the order asked; with no warning there
    // is no warning line.
    EXPECT_EQ(tags, "3\n2\n16 16 16\nUncompressed\nRGB\n3\n300\ninches\n");
}

TEST(WriteTiff, Refusals) {
    cr2_record no_data;
    cr2_record all_trimmed = sensor_record();
    // With 1 column trimmed on the left and 8 on the right, none of the 9 columns is left.
    all_trimmed.trim_right = 8;
    cr2_record one_row = sensor_record();  // one sensor row inside the borders: no whole block
    // Only row 6 is left, which cannot make a pair of rows.
    one_row.trim_top = 6;
    struct refusal {
        const char* name;
        const cr2_record* record;
        int bits;
        const char* message;
    };
    const refusal cases[] = {
        {"12 bits", &no_data, 12, "Invalid precision (12) for WriteTiff()\n"},
        {"0 bits", &no_data, 0, "Invalid precision (0) for WriteTiff()\n"},
        {"no data", &no_data, 8, "unknown image type in WriteTiff()\n"},
        {"nothing inside the borders", &all_trimmed, 8, "no picture to write in WriteTiff()\n"},
        {"no whole block", &one_row, 16, "no picture to write in WriteTiff()\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        osb::mem_stream out;
        out.open();
        osb::recording_log log;
        EXPECT_FALSE(pix::cr2::WriteTiff(*c.record, c.bits, out));
        EXPECT_EQ(log.text(), c.message);
        // A refusal leaves the stream empty.
        EXPECT_EQ(out.contents().size(), 0u);
    }
    // A stream that takes only part of the file.
    std::vector<char> room(200);
    osb::mem_stream short_stream;
    // The stream has room for only 200 bytes, so the writes fail and a single message is logged.
    short_stream.open_buffer(std::span<char>(room), 0, 200);
    osb::recording_log log;
    EXPECT_FALSE(pix::cr2::WriteTiff(sensor_record(), 16, short_stream));
    EXPECT_EQ(log.text(), "can't write TIFF\n");
}

}  // namespace
