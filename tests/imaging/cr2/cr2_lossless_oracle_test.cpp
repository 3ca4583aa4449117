// The lossless streams the tests write, checked by an outside decoder: each is put into a DNG
// as its lossless-JPEG raw, or into a CR2-like file as its sliced sensor data, and unpacked by
// LibRaw, whose raw values must equal the samples written; the project's decoder must give
// the same values from the same stream or file.
#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imaging/cr2/cr2_lossless.h"
#include "imaging/cr2/cr2_raw_data.h"
#include "imaging/jpeg_fixtures.h"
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

// The frame's samples of a sensor cut into slices: each slice's columns, top to bottom, one
// slice after the other.
std::vector<std::uint16_t> sliced(const std::vector<std::uint16_t>& sensor, std::uint32_t width,
                                  const std::array<std::uint16_t, 3>& slices) {
    const std::uint32_t height = static_cast<std::uint32_t>(sensor.size()) / width;
    std::vector<std::uint16_t> out;
    for (std::uint32_t k = 0, first = 0; k <= slices[0]; ++k) {
        const std::uint32_t w = k < slices[0] ? slices[1] : slices[2];
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = first; x < first + w; ++x) out.push_back(sensor[y * width + x]);
        first += w;
    }
    return out;
}

TEST(LosslessOracle, Cr2SensorDataEqualsLibRawsRawImage) {
    struct cr2_case {
        const char* name;
        std::uint32_t width, height, components;
        int precision;
        std::array<std::uint16_t, 3> slices;
    };
    const cr2_case cases[] = {
        {"three slices, two components", 96, 64, 2, 14, {2, 32, 32}},
        {"uneven last slice", 100, 66, 2, 12, {3, 24, 28}},
        {"four components", 96, 64, 4, 14, {1, 40, 56}},
        {"not sliced", 64, 44, 2, 12, {0, 0, 0}},
    };
    pix::test::temp_folder dir;
    std::uint32_t seed = 900;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint16_t> sensor =
            pix::test::sensor_like(c.width * c.height, c.precision, ++seed);
        const std::vector<std::uint16_t> samples =
            c.slices[0] == 0 && c.slices[2] == 0 ? sensor : sliced(sensor, c.width, c.slices);
        const lossless_spec s{.precision = c.precision, .width = c.width / c.components,
                              .height = c.height, .components = c.components, .samples = samples};
        // IFD0's picture is smaller than the sensor, as in the cameras' files.
        const std::vector<std::uint8_t> file = pix::test::make_lossless_cr2(
            {.picture_width = c.width - 8, .picture_height = c.height - 4,
             .stream = pix::test::lossless_jpeg(s), .slices = c.slices});

        int width = 0, height = 0;
        const auto unpacked = libraw_raw_values(file, width, height);
        ASSERT_TRUE(unpacked) << "LibRaw did not unpack the file";
        EXPECT_EQ(width, static_cast<int>(c.width));
        EXPECT_EQ(height, static_cast<int>(c.height));
        EXPECT_EQ(*unpacked, sensor);

        pix::cr2::cr2_record record;
        ASSERT_TRUE(pix::cr2::read_cr2_raw_data(dir.write("raw.CR2", file), record));
        EXPECT_EQ(record.make, "Canon");
        EXPECT_EQ(record.model, "Canon EOS 20D");
        EXPECT_EQ(record.raw_width, static_cast<std::int32_t>(c.width));
        EXPECT_EQ(record.raw_height, static_cast<std::int32_t>(c.height));
        EXPECT_EQ(record.precision, c.precision);
        EXPECT_EQ(record.component_count, static_cast<std::int32_t>(c.components));
        EXPECT_EQ(record.data_kind, pix::cr2::cr2_sensor16);
        EXPECT_EQ(record.sensor_samples, *unpacked);
    }
}

}  // namespace
