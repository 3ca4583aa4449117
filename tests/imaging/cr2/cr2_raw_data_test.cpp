/*
 * Tests read_cr2_raw_data, which reads a CR2 file into a cr2_record, on files built by
 * make_lossless_cr2. Each unusable file must fail, log its reason and leave the sensor samples
 * empty. Each truncation of a good file either fails or gives the same samples as the whole file.
 * A slices entry that does not read must not stop TiffParseIFD from reading the rest of its
 * directory.
 */
#include "imaging/cr2/cr2_raw_data.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/log_recorder.h"
#include "imaging/cr2/cr2_parse.h"
#include "imaging/jpeg_fixtures.h"
#include "imaging/lossless_builder.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// Two components of width / 2 samples per line give width × height samples; 32 × 8 gives a frame
// 16 wide with 256 samples.
bytes stream_of(std::uint32_t width, std::uint32_t height) {
    pix::test::lossless_spec s{.precision = 12, .width = width / 2, .height = height,
                               .components = 2};
    s.samples = pix::test::sensor_like(width * height, 12, 5);
    return pix::test::lossless_jpeg(s);
}

TEST(ReadCr2RawData, FilesWithoutUsableRawData) {
    const bytes good_stream = stream_of(32, 8);
    struct file_case {
        const char* name;
        bytes content;
        const char* reason;
    };
    const bytes good = pix::test::make_lossless_cr2({.stream = good_stream});
    const file_case cases[] = {
        {"no fourth directory",
         pix::test::make_lossless_cr2({.stream = good_stream, .third_directory = false}),
         "can't find the raw IFD segment"},
        {"cut inside the raw data", bytes(good.begin(), good.end() - 40),
         "raw data outside the file"},
        {"not lossless data", pix::test::make_lossless_cr2({.stream = bytes(64, 0x55)}),
         "no start of image"},
        {"slices that do not fit",
         pix::test::make_lossless_cr2({.stream = good_stream, .slices = {1, 16, 15}}),
         "slices do not fit the frame"},
        {"a slices entry that does not read",
         pix::test::make_lossless_cr2({.stream = good_stream, .broken_slices = true}),
         "slices do not fit the frame"},
        {"not TIFF", bytes{'I', 'I', 43, 0, 8, 0, 0, 0}, "TIFF signature not found"},
        {"empty", bytes{}, "TIFF signature not found"},
    };
    // Every case is written to the same name, replacing the previous file.
    pix::test::temp_folder dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        osb::recording_log log;
        pix::cr2::cr2_record record;
        EXPECT_FALSE(pix::cr2::read_cr2_raw_data(dir.write("bad.CR2", c.content), record));
        EXPECT_TRUE(log.contains(c.reason)) << log.text();
        EXPECT_TRUE(record.sensor_samples.empty());
    }
    osb::recording_log log;
    pix::cr2::cr2_record record;
    // A path in the folder that is never written.
    EXPECT_FALSE(pix::cr2::read_cr2_raw_data(dir / "missing.CR2", record));
    EXPECT_TRUE(log.contains("can't open input file"));
}

TEST(ReadCr2RawData, EveryCutOfAFile) {
    // The slices {1, 8, 16} give one slice of 8 columns and a last one of 16, which makes 24, the
    // width.
    const bytes good = pix::test::make_lossless_cr2({.stream = stream_of(24, 6), .slices = {1, 8, 16}});
    pix::test::temp_folder dir;
    pix::cr2::cr2_record whole;
    ASSERT_TRUE(pix::cr2::read_cr2_raw_data(dir.write("whole.CR2", good), whole));
    // Each proper prefix of the file, from empty on.
    for (std::size_t n = 0; n < good.size(); ++n) {
        osb::recording_log log;
        pix::cr2::cr2_record record;
        const bool read = pix::cr2::read_cr2_raw_data(
            dir.write("cut.CR2", bytes(good.begin(), good.begin() + static_cast<long>(n))), record);
        if (read) {
            EXPECT_EQ(record.sensor_samples, whole.sensor_samples) << n;
        }
    }
}

// The slices entry serves only the sensor data: one that does not read leaves the directory
// readable (for the thumbnail road, which skips the tag) and spoils only the sensor data.
TEST(ReadCr2RawData, ABrokenSlicesEntryLeavesTheDirectoryReadable) {
    pix::test::tiff_builder t;
    const int ifd0 = t.add_directory();
    t.ascii(ifd0, 271, "Canon");
    // The entry of tag 0xC640 holds a rational with a zero denominator, not slice counts.
    t.rationals(ifd0, 0xC640, {{1, 0}});
    t.longs(ifd0, 256, {64});
    pix::test::temp_folder dir;
    const std::string path = dir.write("slices.tif", t.build());
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                              &std::fclose);
    ASSERT_TRUE(file);
    pix::cr2::tiff_io io(file.get());
    pix::cr2::cr2_record record;
    osb::recording_log log;
    // The parse still succeeds with 0, reads Make and ImageWidth, and logs nothing.
    EXPECT_EQ(pix::cr2::TiffParseIFD(io, io.find_tiff_header(), record), 0);
    EXPECT_EQ(record.make, "Canon");
    EXPECT_EQ(record.raw_width, 64);
    EXPECT_EQ(log.text(), "");
}

}  // namespace
