// Large TIFFs asked for small answers are shrunk as their rows are read, so a
// decode is held against the pixel cap at the size it produces.
#include <gtest/gtest.h>

#include "foundation/log_recorder.h"
#include "imaging/box_shrink.h"
#include "imaging/tiff/tiff_codec.h"
#include "imaging/tiff_fixtures.h"

namespace {

using pix::test::temp_folder;
using pix::test::tiff_page;

TEST(TiffLarge, ShrinkFactorLeavesMoreThanTwiceTheSize) {
    const struct {
        std::int64_t height;
        int size, factor;
    } cases[] = {{16000, 128, 32}, {800, 100, 2}, {1604, 100, 4}, {500, 128, 1}, {4000, 0, 1},
                 {4000, 3000, 1}, {1, 1, 1},      {15000, 1024, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(pix::shrink_factor(c.height, c.size), c.factor) << c.height << " " << c.size;
}

TEST(TiffLarge, ImagesOverTheCapAreShrunkAsTheyAreRead) {
    temp_folder dir;
    const std::array<int, 4> colour{10, 200, 30, 0};
    const tiff_page strips{.width = 1200, .height = 800, .rows_per_strip = 8, .solid = colour};
    const tiff_page tiles{.width = 1200, .height = 800, .tile = 64, .solid = colour};
    const std::string striped = pix::test::write_tiff_fixture(dir, "strips.tif", {strips});
    const std::string tiled = pix::test::write_tiff_fixture(dir, "tiles.tif", {tiles});
    struct large_case {
        const char* name;
        const std::string* path;
        int size;
        int width, height;  // 0: refused
    };
    const large_case cases[] = {
        {"strips_to_100", &striped, 100, 150, 100},  // read at 600 x 400, then scaled
        {"strips_full", &striped, 0, 0, 0},
        {"tiles_to_100", &tiled, 100, 600, 400},     // more than twice the size is left
        {"tiles_to_300", &tiled, 300, 0, 0},         // 1200 x 800 is over the cap
        {"tiles_full", &tiled, 0, 0, 0},
    };
    pix::test::scoped_decode_cap cap(250000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pix::read_image_options options;
        options.size = c.size;
        osb::recording_log log;
        EXPECT_EQ(pix::read_tiff(*c.path, options), c.width > 0);
        EXPECT_EQ(options.result.width(), c.width);
        EXPECT_EQ(options.result.height(), c.height);
        if (c.width == 0) {
            EXPECT_NE(log.text().find("too large"), std::string::npos) << log.text();
            continue;
        }
        const std::uint8_t* p = options.result.row(c.height / 2) + 4 * (c.width / 2);
        EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), (std::array<int, 4>{10, 200, 30, 255}));
    }
}

}  // namespace
