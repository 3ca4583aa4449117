// The facade's roads to the PNG, TIFF and CR2 readers.
#include <gtest/gtest.h>

#include "foundation/log_recorder.h"
#include "imaging/image_file.h"
#include "imaging/tiff_fixtures.h"

namespace {

using pix::test::temp_folder;

TEST(ImageFileCodecs, PngFilesReadAtFullSizeWithoutOrientation) {
    temp_folder dir;
    pix::bitmap rgb = pix::test::quadrants(30, 20);
    const std::string path = dir / "Trip/q.png";
    // The folder has to exist before write_bitmap, and read_image_info later reports its name,
    // "Trip", as folder_name.
    std::filesystem::create_directories(dir / "Trip");
    ASSERT_TRUE(pix::write_bitmap(path, rgb));

    pix::read_image_options options;
    // Size 8 is asked for, but the 30 x 20 PNG still comes back whole: the PNG road ignores the
    // wanted size.
    options.size = 8;
    ASSERT_TRUE(pix::read_image(path, options, false));
    ASSERT_EQ(options.result.type(), pix::pixel_rgba8);
    EXPECT_EQ(options.result.width(), 30);
    EXPECT_EQ(options.result.height(), 20);

    pix::image_info info;
    ASSERT_TRUE(pix::read_image_info(path, info));
    EXPECT_EQ(info.width, 30);
    EXPECT_EQ(info.pixel_type, static_cast<int>(pix::pixel_rgba8));
    EXPECT_EQ(info.folder_name, "Trip");
    unsigned orientation = 0;
    EXPECT_TRUE(pix::read_image_orientation(path, orientation));
    // PNG has no stored orientation, so the read succeeds with 1 (upright).
    EXPECT_EQ(orientation, 1u);
    // The same missing orientation field makes an orientation write fail.
    EXPECT_FALSE(pix::write_image_orientation(path, 6));

    pix::bitmap out;
    EXPECT_TRUE(pix::read_image_rgba(path, out, 0, nullptr));
    EXPECT_EQ(out.width(), 30);
}

TEST(ImageFileCodecs, TiffFilesReadAtTheWantedSizeAndTurn) {
    temp_folder dir;
    const std::string path = pix::test::write_tiff_fixture(
        dir, "t.tif", {{.width = 60, .height = 40, .rows_per_strip = 8}});
    pix::read_image_options options;
    // The 60 x 40 TIFF is scaled to height 20 at its stored proportion, giving 30 x 20.
    options.size = 20;
    ASSERT_TRUE(pix::read_image(path, options, false));
    EXPECT_EQ(options.result.width(), 30);
    EXPECT_EQ(options.result.height(), 20);

    // Orientation 8 turns the image on its side, so the size that info reports below swaps to 40 x
    // 60.
    ASSERT_TRUE(pix::write_image_orientation(path, 8));
    unsigned orientation = 0;
    ASSERT_TRUE(pix::read_image_orientation(path, orientation));
    EXPECT_EQ(orientation, 8u);
    pix::image_info info;
    ASSERT_TRUE(pix::read_image_info(path, info));
    EXPECT_EQ(info.orientation, 8u);
    EXPECT_EQ(info.width, 40);  // the displayed size
    EXPECT_EQ(info.height, 60);
    // Size 0 means full size, and the decoded result is already turned: its width is the stored
    // height, 40.
    options.size = 0;
    ASSERT_TRUE(pix::read_image(path, options, false));
    EXPECT_EQ(options.result.width(), 40);
    EXPECT_EQ(options.orientation, 8u);

    pix::bitmap rgb = pix::test::solid(5, 4, {1, 2, 3});
    // Upper-case ".TIFF" still routes to the TIFF writer and reader.
    ASSERT_TRUE(pix::write_bitmap(dir / "w.TIFF", rgb));
    pix::bitmap out;
    EXPECT_TRUE(pix::read_image_rgba(dir / "w.TIFF", out, 0, nullptr));
    ASSERT_EQ(out.width(), 5);
    EXPECT_EQ(out.pixels()[0], 1);
}

TEST(ImageFileCodecs, SmallCr2ThumbnailsComeFromTheSecondDirectory) {
    temp_folder dir;
    const std::string path = dir.write("IMG_1.CR2", pix::test::make_cr2({.orientation = 6}));
    // Each case holds a wanted size and the expected result width and height for the CR2 stored
    // with orientation 6.
    const struct {
        int size;
        int width, height;
    } cases[] = {
        {160, 106, 160},  // 160 x 106, turned; tall enough
        {128, 106, 160},  // not below 128 - 6: kept as it is
        {200, 120, 160},  // above 160: the raw decoder's embedded thumbnail, not cropped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        pix::read_image_options options;
        options.size = c.size;
        options.fast = 1;
        // The 2 x 2 result is filled in beforehand, so the checks show that the read replaces it.
        options.result = pix::test::solid(2, 2, {0, 0, 0});
        // The recording log collects whatever the raw reader logs during this iteration.
        osb::recording_log quiet;
        EXPECT_TRUE(pix::read_image(path, options, false));
        EXPECT_EQ(options.result.width(), c.width);
        EXPECT_EQ(options.result.height(), c.height);
    }

    // An upright thumbnail shorter than the wanted size minus 6 is enlarged to it.
    const std::string flat = dir.write("IMG_2.cr2", pix::test::make_cr2({}));
    pix::read_image_options options;
    options.size = 128;
    options.fast = 1;
    ASSERT_TRUE(pix::read_image(flat, options, false));
    // The upright 160 x 106 thumbnail is shorter than 128 - 6, so it is enlarged to height 128;
    // its width is 160 x 128 / 106 = 193.2, cut to 193.
    EXPECT_EQ(options.result.width(), 193);  // trunc(160 x 128 / 106)
    EXPECT_EQ(options.result.height(), 128);
}

}  // namespace
