// The lossless streams the tests write, checked by an outside decoder: each is put into a DNG
// as its lossless-JPEG raw and unpacked by LibRaw, whose raw values must equal the samples
// written; the project's decoder must give the same values from the same stream.
#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imaging/cr2/cr2_lossless.h"
#include "imaging/lossless_builder.h"
#include "imaging/raw/dng_fixtures.h"

namespace {

using pix::test::lossless_spec;

// LibRaw's unpacked raw values (raw width x raw height), or none when it does not unpack.
// (LibRaw reads the buffer it is given but takes it without const.)
std::optional<std::vector<std::uint16_t>> libraw_raw_values(std::vector<std::uint8_t> file,
                                                           int& width, int& height) {
    const auto processor = std::make_unique<LibRaw>();
    if (processor->open_buffer(file.data(), file.size()) != LIBRAW_SUCCESS) return std::nullopt;
    if (processor->unpack() != LIBRAW_SUCCESS) return std::nullopt;
    const libraw_rawdata_t& raw = processor->imgdata.rawdata;
    if (raw.raw_image == nullptr) return std::nullopt;
    width = raw.sizes.raw_width;
    height = raw.sizes.raw_height;
    const std::size_t pitch = raw.sizes.raw_pitch / 2;
    std::vector<std::uint16_t> values;
    for (int y = 0; y < height; ++y)
        values.insert(values.end(), raw.raw_image + static_cast<std::size_t>(y) * pitch,
                      raw.raw_image + static_cast<std::size_t>(y) * pitch + width);
    return values;
}

TEST(LosslessOracle, LibRawUnpacksTheSameValues) {
    std::uint32_t seed = 500;
    for (const int precision : {12, 14, 16}) {
        for (const std::uint32_t components : {1u, 2u, 4u}) {
            for (int predictor = 1; predictor <= 7; ++predictor) {
                SCOPED_TRACE(std::to_string(precision) + " bits, " + std::to_string(components) +
                             " components, predictor " + std::to_string(predictor));
                // A 48 x 32 sensor: each line of the frame holds one sensor row.
                constexpr std::uint32_t sensor_width = 48, sensor_height = 32;
                lossless_spec s{.precision = precision, .width = sensor_width / components,
                                .height = sensor_height, .components = components,
                                .predictor = predictor};
                s.samples = pix::test::sensor_like(sensor_width * sensor_height, precision, ++seed);
                const std::vector<std::uint8_t> stream = pix::test::lossless_jpeg(s);

                int width = 0, height = 0;
                const auto unpacked = libraw_raw_values(
                    pix::test::make_dng({.width = static_cast<int>(sensor_width),
                                         .height = static_cast<int>(sensor_height),
                                         .lossless_raw = stream,
                                         .lossless_bits = precision}),
                    width, height);
                ASSERT_TRUE(unpacked) << "LibRaw did not unpack the DNG";
                ASSERT_EQ(width, static_cast<int>(sensor_width));
                ASSERT_EQ(height, static_cast<int>(sensor_height));
                EXPECT_EQ(*unpacked, s.samples);

                pix::cr2::cr2_record record;
                ASSERT_TRUE(pix::cr2::decode_cr2_lossless(stream, {}, record));
                EXPECT_EQ(record.raw_width, static_cast<std::int32_t>(sensor_width));
                EXPECT_EQ(record.sensor_samples, *unpacked);
            }
        }
    }
}

}  // namespace
