// CMYK and YCCK JPEGs (print workflows, scanners) decode to RGB: plain ink
// values, and Adobe's inverted form when its APP14 marker is present.
#include <gtest/gtest.h>

#include "foundation/log_recorder.h"
#include "imaging/jpeg/jpeg_decode.h"
#include "jpeg_fixtures.h"

namespace pix::test {
namespace {

struct ink {
    int c, m, y, k;
};

// Quadrants of ink (top left, top right, bottom left, bottom right) and the
// RGB each gives.
const ink quadrant_inks[4] = {{255, 0, 0, 0}, {0, 255, 255, 0}, {0, 0, 0, 128}, {0, 0, 0, 0}};
const rgb quadrant_rgb[4] = {{0, 255, 255}, {255, 0, 0}, {127, 127, 127}, {255, 255, 255}};

// Four bytes a pixel: the inks as stored, inverted (255 - ink) for Adobe's form.
bitmap ink_quadrants(int width, int height, bool inverted) {
    bitmap b;
    EXPECT_TRUE(b.layout(pixel_rgba8, width, height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const ink& i = quadrant_inks[(y >= height / 2) * 2 + (x >= width / 2)];
            std::uint8_t* p = b.row(y) + 4 * x;
            const int v[4] = {i.c, i.m, i.y, i.k};
            for (int s = 0; s < 4; ++s)
                p[s] = static_cast<std::uint8_t>(inverted ? 255 - v[s] : v[s]);
        }
    }
    return b;
}

struct ink_case {
    const char* name;
    J_COLOR_SPACE stored;
    bool adobe;  // an APP14 marker, and the samples inverted as Adobe writes them
};

bytes make(const ink_case& c, int width, int height) {
    const bytes plain = ink_jpeg(ink_quadrants(width, height, c.adobe), c.stored);
    if (!c.adobe) return plain;
    return splice_segment(plain, 0xEE, adobe_payload(c.stored == JCS_YCCK ? 2 : 0));
}

const ink_case ink_cases[] = {
    {"cmyk", JCS_CMYK, false},
    {"adobe_cmyk", JCS_CMYK, true},
    {"adobe_ycck", JCS_YCCK, true},
};

void expect_quadrants(const bitmap& b) {
    ASSERT_EQ(b.type(), pixel_rgb8);
    const int w = b.width(), h = b.height();
    EXPECT_TRUE(near(pixel_at(b, w / 4, h / 4), quadrant_rgb[0]));
    EXPECT_TRUE(near(pixel_at(b, 3 * w / 4, h / 4), quadrant_rgb[1]));
    EXPECT_TRUE(near(pixel_at(b, w / 4, 3 * h / 4), quadrant_rgb[2]));
    EXPECT_TRUE(near(pixel_at(b, 3 * w / 4, 3 * h / 4), quadrant_rgb[3]));
}

TEST(JpegInk, CmykAndYcckFilesDecodeToRgbAtEveryScale) {
    temp_folder dir;
    for (const ink_case& c : ink_cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write(std::string(c.name) + ".jpg", make(c, 320, 240));
        for (const auto& [size, width, height] : {std::tuple{0, 320, 240}, {120, 160, 120}, {30, 40, 30}}) {
            SCOPED_TRACE(size);
            read_image_options options;
            options.size = size;
            osb::recording_log log;
            ASSERT_TRUE(read_jpeg(path, options)) << log.text();
            EXPECT_EQ(options.result.width(), width);
            EXPECT_EQ(options.result.height(), height);
            expect_quadrants(options.result);
        }
    }
}

TEST(JpegInk, MemoryAndStreamReadersDecodeInkToo) {
    temp_folder dir;
    for (const ink_case& c : ink_cases) {
        SCOPED_TRACE(c.name);
        const bytes jpeg = make(c, 64, 48);
        read_image_options memory;
        memory.size = 0;
        ASSERT_TRUE(read_jpeg_memory(jpeg.data(), jpeg.size(), memory));
        expect_quadrants(memory.result);

        std::FILE* file = std::fopen(dir.write("s.jpg", jpeg).c_str(), "rb");
        ASSERT_NE(file, nullptr);
        read_image_options stream;
        stream.size = 0;
        EXPECT_TRUE(read_jpeg_stream(file, stream));
        std::fclose(file);
        expect_quadrants(stream.result);
    }
}

}  // namespace
}  // namespace pix::test
