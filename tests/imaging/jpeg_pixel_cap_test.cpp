// The decode pixel cap is held against what is decoded: a JPEG larger than the
// cap is read at a DCT scale that fits, and only a decode that would itself
// pass the cap is refused.
#include <gtest/gtest.h>

#include "foundation/log_recorder.h"
#include "imaging/jpeg/jpeg_decode.h"
#include "jpeg_fixtures.h"

namespace pix::test {
namespace {

TEST(JpegPixelCap, ScaledDecodesOfAPanoramaOverTheCapFit) {
    temp_folder dir;
    const std::string path = dir / "panorama.jpg";
    ASSERT_TRUE(write_quadrants_jpeg(path, 20000, 15000));

    struct cap_case {
        std::int64_t cap;
        int size;
        int width, height;  // 0 x 0: refused
    };
    const cap_case cases[] = {
        {std::int64_t{1} << 23, 128, 2500, 1875},   // 1/8: 4.7 million pixels
        {std::int64_t{1} << 23, 1024, 2500, 1875},  // 1/8
        {std::int64_t{1} << 23, 4000, 0, 0},        // 1/4 would be 18.75 million
        {std::int64_t{1} << 23, 0, 0, 0},           // full size: 300 million
        {max_pixel_count, 1024, 2500, 1875},        // over the default cap at full size
        {max_pixel_count, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "cap " << c.cap << ", size " << c.size);
        scoped_decode_cap cap(c.cap);
        read_image_options options;
        options.size = c.size;
        options.result = solid(4, 4, {1, 2, 3});
        osb::recording_log log;
        const bool read = read_jpeg(path, options);
        EXPECT_EQ(read, c.width > 0);
        EXPECT_EQ(options.result.width(), c.width);
        EXPECT_EQ(options.result.height(), c.height);
        if (!read) {
            EXPECT_TRUE(options.result.empty());
            EXPECT_NE(log.text().find("too large"), std::string::npos) << log.text();
            continue;
        }
        const bitmap& b = options.result;
        EXPECT_TRUE(near(pixel_at(b, b.width() / 4, b.height() / 4), quadrant_colours[0]));
        EXPECT_TRUE(near(pixel_at(b, 3 * b.width() / 4, b.height() / 4), quadrant_colours[1]));
        EXPECT_TRUE(near(pixel_at(b, b.width() / 4, 3 * b.height() / 4), quadrant_colours[2]));
        EXPECT_TRUE(near(pixel_at(b, 3 * b.width() / 4, 3 * b.height() / 4), quadrant_colours[3]));
    }
    EXPECT_EQ(decode_pixel_cap(), max_pixel_count);
}

TEST(JpegPixelCap, TheCapStaysWithinTheBitmapLimit) {
    scoped_decode_cap cap(max_pixel_count * 4);
    EXPECT_EQ(decode_pixel_cap(), max_pixel_count);
    EXPECT_TRUE(within_decode_cap(16384, 16384));
    EXPECT_FALSE(within_decode_cap(16384, 16385));
    EXPECT_FALSE(within_decode_cap(0, 5));
    set_decode_pixel_cap(100);
    EXPECT_TRUE(within_decode_cap(10, 10));
    EXPECT_FALSE(within_decode_cap(101, 1));
}

}  // namespace
}  // namespace pix::test
