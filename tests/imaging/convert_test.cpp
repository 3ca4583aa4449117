/*
 * Checks conversion between pixel types given by number: convert_pixels on a table of supported
 * pairs with exact expected bytes and a guard byte past the run, a lossless 8-to-16-to-8 round
 * trip, and that unsupported pairs and empty runs write nothing. convert_bitmap is then checked to
 * hand the buffer over when the type already matches, to convert otherwise, and to fail on an
 * empty source.
 */
#include "imaging/convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;
// NaN samples check that float-to-integer conversion sends them to 0.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The bytes of a run of samples laid out as pixel type `t` (8-bit, 16-bit or float).
bytes samples(pix::pixel_type t, std::initializer_list<double> values) {
    // 16-bit types become two bytes in native order and float types four-byte floats; every other
    // type takes one byte per value, so values must already fit that sample.
    bytes out;
    for (double v : values) {
        if (t == pix::pixel_grey16 || t == pix::pixel_rgb16) {
            const auto s = static_cast<std::uint16_t>(v);
            out.resize(out.size() + 2);
            std::memcpy(out.data() + out.size() - 2, &s, 2);
        } else if (t == pix::pixel_greyf || t == pix::pixel_rgbf) {
            const auto f = static_cast<float>(v);
            out.resize(out.size() + 4);
            std::memcpy(out.data() + out.size() - 4, &f, 4);
        } else {
            out.push_back(static_cast<std::uint8_t>(v));
        }
    }
    return out;
}

struct conversion_case {
    pix::pixel_type from;
    std::initializer_list<double> source;
    pix::pixel_type to;
    std::initializer_list<double> expected;
};

TEST(ConvertPixels, SupportedPairs) {
    // Worked values: the luma of 100, 150, 200 is (3000 + 8850 + 2200) / 100 = 140.5, truncated to
    // 140. From 16 to 8 bits the high byte stays, so 0x1234 gives 0x12 and 255 gives 0, while 255
    // going up gives 65280. Type 3 to 5 appends 255 as a fourth sample and 5 to 3 drops it. Float
    // to 8-bit truncates: 0.5 x 255 = 127.5 gives 127 and 0.25 gives 63. Type 11 fans one sample
    // out to three.
    const conversion_case cases[] = {
        // luma8 = (30 R + 59 G + 11 B) / 100
        {3, {255, 255, 255, 100, 150, 200}, 2, {255, 140}},
        {5, {100, 150, 200, 7}, 2, {140}},
        {3, {1, 2, 3}, 5, {1, 2, 3, 255}},
        {5, {1, 2, 3, 4}, 3, {1, 2, 3}},
        {5, {1, 2, 3, 4}, 5, {1, 2, 3, 4}},
        {2, {9, 200}, 3, {9, 9, 9, 200, 200, 200}},
        {2, {9}, 5, {9, 9, 9, 255}},
        {7, {1, 2, 3, 4}, 3, {1, 2, 3}},
        {8, {5, 6, 7, 8}, 3, {5, 6, 7}},
        // 8 <-> 16 bits by a shift
        {3, {255, 0, 1}, 10, {65280, 0, 256}},
        {5, {255, 0, 1, 9}, 10, {65280, 0, 256}},
        {10, {65534, 0x1234, 255}, 3, {255, 0x12, 0}},
        {10, {65534, 0x1234, 255}, 5, {255, 0x12, 0, 255}},
        {9, {0x1234}, 3, {0x12, 0x12, 0x12}},
        {9, {0xff00}, 5, {255, 255, 255, 255}},
        // single precision: the weighted sum of 65534s over 65534 is just below 1
        {10, {65534, 65534, 65534}, 2, {254}},
        {10, {0, 0, 0}, 2, {0}},
        // to float
        {3, {255, 51, 0}, 12, {1.0f, 0.2f, 0.0f}},
        {5, {255, 51, 0, 1}, 12, {1.0f, 0.2f, 0.0f}},
        {3, {255, 255, 255}, 11, {1.0f}},
        {5, {100, 150, 200, 0}, 11, {140 / 255.0f}},
        {10, {65534, 0, 32767}, 12, {1.0f, 0.0f, 32767 / 65534.0f}},
        {10, {0, 65534, 0}, 11, {0.59f * 65534 / 65534.0f}},
        // from float, clamped: above 1 gives the maximum, below 0 and NaN give 0
        {11, {0.5, 1.2, -0.5, nan}, 3, {127, 127, 127, 255, 255, 255, 0, 0, 0, 0, 0, 0}},
        {11, {1.2}, 5, {255, 255, 255, 255}},
        {11, {2.0, 0.5}, 10, {65534, 65534, 65534, 32767, 32767, 32767}},
        {12, {1.2, nan, -1, 0.5, 1, 0}, 3, {255, 0, 0, 127, 255, 0}},
        {12, {0.25, 1e30, -1e30}, 5, {63, 255, 0, 255}},
        {12, {1.5, 0.5, nan}, 10, {65534, 32767, 0}},
        // same type: a copy
        {10, {1, 2, 65535}, 10, {1, 2, 65535}},
        {11, {0.25}, 11, {0.25}},
        {12, {0.1, 0.2, 0.3}, 12, {0.1, 0.2, 0.3}},
        {2, {42}, 2, {42}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        const bytes source = samples(c.from, c.source);
        const bytes expected = samples(c.to, c.expected);
        // The pixel count comes from the source bytes, and the assertion below keeps each row's
        // expected list the right length for that count.
        const int count = static_cast<int>(source.size() / pix::bytes_per_pixel(c.from));
        ASSERT_EQ(expected.size(), count * static_cast<std::size_t>(pix::bytes_per_pixel(c.to)));
        ASSERT_TRUE(pix::conversion_supported(c.from, c.to));
        // The 0xee guard past the expected bytes catches any write beyond count pixels.
        bytes target(expected.size() + 1, 0xee);  // one guard byte
        EXPECT_TRUE(pix::convert_pixels(c.from, source.data(), c.to, target.data(), count));
        EXPECT_EQ(target.back(), 0xee);
        target.pop_back();
        EXPECT_EQ(target, expected);
    }
}

TEST(ConvertPixels, EightToSixteenAndBackIsLossless) {
    bytes rgb(256 * 3);
    // Pixel i is grey i for i from 0 to 255, so all 256 values make the trip: 255 becomes 255 << 8
    // = 65280 and shifts back to 255.
    for (int i = 0; i < 256 * 3; ++i) rgb[i] = static_cast<std::uint8_t>(i / 3);
    bytes wide(256 * 6), back(256 * 3);
    ASSERT_TRUE(pix::convert_pixels(3, rgb.data(), 10, wide.data(), 256));
    ASSERT_TRUE(pix::convert_pixels(10, wide.data(), 3, back.data(), 256));
    EXPECT_EQ(back, rgb);
}

TEST(ConvertPixels, UnsupportedPairsAndEmptyRunsWriteNothing) {
    // Refused pairs include same-type copies for types 4, 6 and 13, float to float across 11 and
    // 12, and 9 to 2 although 9 converts to 3 and 5; 0xffffffff lies far outside the tables.
    const struct {
        pix::pixel_type from, to;
    } unsupported[] = {{3, 9},   {2, 10}, {0, 3},   {3, 4},   {4, 4}, {6, 6},
                       {13, 13}, {13, 3}, {11, 12}, {12, 11}, {9, 2}, {0xffffffffu, 3}};
    const bytes source(64, 200);
    for (const auto& u : unsupported) {
        SCOPED_TRACE(testing::Message() << u.from << " -> " << u.to);
        bytes target(64, 0xee);
        EXPECT_FALSE(pix::conversion_supported(u.from, u.to));
        EXPECT_FALSE(pix::convert_pixels(u.from, source.data(), u.to, target.data(), 2));
        // A refused pair must leave all 64 target bytes at their 0xee fill.
        EXPECT_EQ(target, bytes(64, 0xee));
    }
    bytes target(8, 0xee);
    // A zero or negative count succeeds with nothing to do and writes nothing.
    EXPECT_TRUE(pix::convert_pixels(3, source.data(), 5, target.data(), 0));
    EXPECT_TRUE(pix::convert_pixels(3, source.data(), 5, target.data(), -4));
    EXPECT_EQ(target, bytes(8, 0xee));
}

TEST(ConvertBitmap, SameTypeHandsTheBufferOverOtherTypesConvert) {
    pix::bitmap rgb;
    ASSERT_TRUE(rgb.layout(pix::pixel_rgb8, 2, 1));
    const std::uint8_t* buffer = rgb.pixels();
    pix::bitmap out;
    // Same type: the buffer moves into out unconverted and rgb is left empty.
    ASSERT_TRUE(pix::convert_bitmap(std::move(rgb), pix::pixel_rgb8, out));
    EXPECT_EQ(out.pixels(), buffer);
    EXPECT_TRUE(rgb.empty());  // NOLINT(bugprone-use-after-move)

    pix::bitmap wide;
    ASSERT_TRUE(wide.layout(pix::pixel_rgb16, 2, 1));
    const bytes px = samples(10, {65534, 0, 0x8000, 0x100, 0x200, 0x300});
    std::memcpy(wide.pixels(), px.data(), px.size());
    // 16-bit to 8-bit keeps each sample's high byte: 65534 gives 255, 0x8000 gives 0x80, 0x100
    // gives 1.
    ASSERT_TRUE(pix::convert_bitmap(std::move(wide), pix::pixel_rgb8, out));
    EXPECT_EQ(out.type(), pix::pixel_rgb8);
    EXPECT_EQ(bytes(out.pixels(), out.pixels() + out.total_bytes()),
              (bytes{255, 0, 0x80, 1, 2, 3}));

    pix::bitmap empty;
    // Converting an empty bitmap fails and empties out, which still held the previous result.
    EXPECT_FALSE(pix::convert_bitmap(std::move(empty), pix::pixel_rgb8, out));
    EXPECT_TRUE(out.empty());
}

}  // namespace
