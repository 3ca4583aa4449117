// Hostile and broken inputs: every failure comes back as a result, the result
// bitmap is released, and nothing blocks, leaks or reads out of bounds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "foundation/log_recorder.h"
#include "imaging/jpeg/exif_jpeg.h"
#include "imaging/jpeg/jpeg_decode.h"
#include "imaging/jpeg/jpeg_library.h"
#include "jpeg_fixtures.h"

namespace pix::test {
namespace {

// Options whose result already holds a bitmap, to see that a failure releases it.
read_image_options stale_options(int size) {
    // The stale 8 x 8 bitmap lets each test check that a failed read empties the result rather
    // than leaving the old pixels.
    read_image_options options;
    options.size = size;
    options.result = solid(8, 8, {1, 2, 3});
    return options;
}

struct broken_case {
    const char* name;
    bytes content;
};

TEST(JpegHostile, BrokenFilesFailAndReleaseTheResult) {
    bytes good = encode(solid(64, 48, {100, 100, 100}));
    // The last three cases derive from a valid 64 x 48 JPEG: its SOF0 size is patched to 60000 x
    // 60000 or to width 0, or it is cut to its first 100 bytes.
    std::vector<broken_case> cases = {
        {"empty", {}},
        {"garbage", bytes(5000, 0xA7)},
        {"start_marker_only", {0xFF, 0xD8}},
        {"huge_claimed_size", with_frame_size(good, 60000, 60000)},
        {"zero_width", with_frame_size(good, 0, 48)},
        {"header_cut", bytes(good.begin(), good.begin() + 100)},
    };
    temp_folder dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.write(std::string(c.name) + ".jpg", c.content);
        // Each file is read at full size (0) and at two reduced sizes. Every read must fail and
        // clear the result.
        for (int size : {0, 128, 1024}) {
            read_image_options options = stale_options(size);
            osb::recording_log quiet;
            EXPECT_FALSE(read_jpeg(path, options));
            EXPECT_TRUE(options.result.empty());
            EXPECT_EQ(options.result.width(), 0);
        }
        read_image_options memory = stale_options(0);
        osb::recording_log quiet;
        // The in-memory reader gets the same bytes and must fail in the same way.
        EXPECT_FALSE(read_jpeg_memory(c.content.data(), c.content.size(), memory));
        EXPECT_TRUE(memory.result.empty());
    }
}

TEST(JpegHostile, TruncatedImageDataDecodesAsFarAsItGoes) {
    bytes good = encode(quadrants(256, 256));
    // Half the file is kept, so the entropy data stops partway through. The library warns
    // "Premature end" and the read still succeeds at full dimensions.
    bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
    temp_folder dir;
    read_image_options options;
    options.size = 0;
    osb::recording_log log;
    EXPECT_TRUE(read_jpeg(dir.write("cut.jpg", cut), options));
    EXPECT_NE(log.text().find("Premature end"), std::string::npos);
    EXPECT_EQ(options.result.width(), 256);
    EXPECT_EQ(options.result.height(), 256);
    // (10, 10) lies in the first rows, which were decoded before the cut, so it stays red.
    EXPECT_TRUE(near(pixel_at(options.result, 10, 10), quadrant_colours[0]));
}

// A progressive JPEG whose last scan is repeated `copies` more times: each
// repeat costs a pass over the whole image and the file only a few bytes.
bytes with_repeated_last_scan(int copies) {
    bytes jpeg = library_jpeg(solid(64, 64, {70, 70, 70}), JCS_RGB, true);
    std::size_t last = 0;
    // Because of byte stuffing, FF DA can only appear as the SOS marker, so the last match found
    // is the start of the final scan.
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) last = i;
    // The library's output is taken to end with FF D9, which is dropped here and appended again
    // after the copies.
    const std::size_t end = jpeg.size() - 2;  // the end-of-image marker
    bytes scan(jpeg.begin() + std::ptrdiff_t(last), jpeg.begin() + std::ptrdiff_t(end));
    bytes out(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(end));
    for (int i = 0; i < copies; ++i) out.insert(out.end(), scan.begin(), scan.end());
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

TEST(JpegHostile, RunawayProgressiveScansAreRefused) {
    temp_folder dir;
    osb::recording_log quiet;
    bytes few = with_repeated_last_scan(5);
    read_image_options options = stale_options(0);
    // Five extra scans are still accepted. The same options are then reused, so the later failure
    // must also clear this 64-pixel result.
    EXPECT_TRUE(read_jpeg_memory(few.data(), few.size(), options));
    EXPECT_EQ(options.result.width(), 64);

    bytes runaway = with_repeated_last_scan(1000);
    EXPECT_FALSE(read_jpeg_memory(runaway.data(), runaway.size(), options));
    EXPECT_TRUE(options.result.empty());
    // Reading from a file at size 128 must refuse the runaway scans too.
    read_image_options from_file = stale_options(128);
    EXPECT_FALSE(read_jpeg(dir.write("scans.jpg", runaway), from_file));
    EXPECT_TRUE(from_file.result.empty());
}

TEST(JpegHostile, HugeClaimedSizeStillHasReadableInfo) {
    temp_folder dir;
    // Only the header is read, so the patched 60000 x 60000 size is reported even though decoding
    // it fails elsewhere.
    std::string path =
        dir.write("big.jpg", with_frame_size(encode(solid(64, 48, {9, 9, 9})), 60000, 60000));
    image_info info;
    ASSERT_TRUE(read_jpeg_info(path, info));
    EXPECT_EQ(info.width, 60000);
    EXPECT_EQ(info.height, 60000);
}

TEST(JpegHostile, NonRegularFilesAreRefusedWithoutBlocking) {
    temp_folder dir;
    std::string fifo = dir / "x.jpg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string folder = dir / "folder.jpg";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    for (const std::string& path : {fifo, folder, std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        osb::recording_log log;
        read_image_options options = stale_options(128);
        EXPECT_FALSE(read_jpeg(path, options));
        EXPECT_TRUE(options.result.empty());
        image_info info;
        EXPECT_FALSE(read_jpeg_info(path, info));
        // It is preset to 7 so the check can show that a failed read leaves it unchanged.
        unsigned orientation = 7;
        EXPECT_FALSE(read_jpeg_orientation(path, orientation));
        EXPECT_EQ(orientation, 7u);
        EXPECT_FALSE(write_jpeg_orientation(path, 3));
        // Every operation logs "can't open" and the path. The FIFO, the directory and /dev/zero
        // are all refused before any data is read.
        EXPECT_NE(log.text().find("can't open " + path), std::string::npos);
    }
}

TEST(JpegHostile, ExifDirectoriesThatLoopEndTheWalk) {
    // IFD0 links to itself; its Exif sub-directory entry points back to IFD0 too.
    tiff_builder tiff(false);
    const int ifd0 = tiff.add_directory();
    tiff.shorts(ifd0, 274, {3});
    // 34665 is the Exif sub-directory pointer and 274 is Orientation. Both the pointer and the IFD
    // chain lead back to IFD0.
    tiff.directory_offset(ifd0, 34665, ifd0);
    tiff.chain(ifd0, ifd0);
    temp_folder dir;
    std::string path =
        dir.write("loop.jpg", with_exif(encode(solid(64, 48, {5, 5, 5})), exif_block(tiff)));
    read_image_options options;
    options.size = 128;  // the thumbnail search walks the directories too
    ASSERT_TRUE(read_jpeg(path, options));
    EXPECT_EQ(options.orientation, 3u);
    // 48 is scaled to 128, so the width becomes 64 * 128 / 48 = 170.67, truncated to 170.
    EXPECT_EQ(options.result.width(), 170);  // 64 x 48 enlarged to 128 high
}

}  // namespace
}  // namespace pix::test
