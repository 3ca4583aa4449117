/*
 * Tests MakeHistogram and MakeSimpleHistogram. MakeHistogram counts the samples inside a record's
 * trim for the sensor positions or RGB channels chosen by a bit mask. It gives count, minimum,
 * maximum, mean and 65536 bins, and returns false with a log message for records whose data it
 * cannot use. MakeSimpleHistogram renders a text report of the camera's values followed by 32 bars
 * scaled to the largest bar, or an empty string for a precision it refuses.
 */
#include "imaging/cr2/cr2_histogram.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "foundation/log_recorder.h"

namespace {

using pix::cr2::cr2_record;

// 6 x 4 sensor samples, value 100 + 10 y + x, one row trimmed at the top and two columns at
// the left: the picture is rows 1 to 3, columns 2 to 5.
cr2_record small_sensor() {
    cr2_record r;
    r.raw_width = 6;
    r.raw_height = 4;
    r.data_kind = pix::cr2::cr2_sensor16;
    r.component_count = 2;
    r.precision = 12;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) r.sensor_samples.push_back(static_cast<std::uint16_t>(100 + 10 * y + x));
    r.trim_top = 1;
    r.trim_left = 2;
    return r;
}

struct expected_histogram {
    unsigned mask;
    std::uint64_t count;
    std::uint32_t minimum, maximum;
    double mean;
    std::vector<std::uint32_t> values;  // each counted once
};

// Builds the histogram for the mask, then checks the totals and that each listed value fell in its
// bin exactly once.
void expect_histogram(const cr2_record& r, const expected_histogram& e) {
    SCOPED_TRACE(e.mask);
    pix::cr2::sample_histogram h;
    ASSERT_TRUE(pix::cr2::MakeHistogram(r, e.mask, h));
    EXPECT_EQ(h.count, e.count);
    EXPECT_EQ(h.minimum, e.minimum);
    EXPECT_EQ(h.maximum, e.maximum);
    EXPECT_DOUBLE_EQ(h.mean, e.mean);
    for (const std::uint32_t v : e.values) EXPECT_EQ(h.bins[v], 1u) << v;
}

TEST(MakeHistogram, SensorPositionsInsideTheTrim) {
    const cr2_record r = small_sensor();
    using namespace pix::cr2;
    // Row and column parity follow raw coordinates, not the trimmed ones: the even-even position
    // yields 122 and 124, from row 2 at columns 2 and 4. The combined mask sums 122 + 124 + 113 +
    // 115 + 133 + 135 = 742 over six samples. An empty mask still succeeds, with all totals zero.
    const expected_histogram cases[] = {
        {sensor_even_row_even_column, 2, 122, 124, 123, {122, 124}},
        {sensor_even_row_odd_column, 2, 123, 125, 124, {123, 125}},
        {sensor_odd_row_even_column, 4, 112, 134, 123, {112, 114, 132, 134}},
        {sensor_odd_row_odd_column, 4, 113, 135, 124, {113, 115, 133, 135}},
        {0x0F, 12, 112, 135, 123.5, {112, 113, 114, 115, 122, 125, 132, 135}},
        {sensor_even_row_even_column | sensor_odd_row_odd_column, 6, 113, 135, 742.0 / 6,
         {113, 122, 135}},
        {0, 0, 0, 0, 0, {}},
    };
    for (const auto& c : cases) expect_histogram(r, c);
    pix::cr2::sample_histogram h;
    ASSERT_TRUE(pix::cr2::MakeHistogram(r, 0x0F, h));
    EXPECT_EQ(h.bins.size(), 65536u);
    // 100 is the sample at row 0, column 0, outside the trim.
    EXPECT_EQ(h.bins[100], 0u);  // trimmed away
}

TEST(MakeHistogram, RgbChannels) {
    cr2_record r;
    r.raw_width = 3;
    r.raw_height = 2;
    r.data_kind = pix::cr2::cr2_rgb8;
    r.precision = 8;
    r.rgb_samples = {1, 2, 3, 10, 20, 30, 100, 200, 255,  //
                     4, 5, 6, 40, 50, 60, 0, 7, 8};
    r.trim_left = 1;
    using namespace pix::cr2;
    // Three bytes per pixel. trim_left 1 drops the first pixel of each row, leaving red 10, 100,
    // 40 and 0, a mean of 150 / 4 = 37.5. Red and blue together give (150 + 353) / 8 = 62.875.
    const expected_histogram cases[] = {
        {rgb_red, 4, 0, 100, 37.5, {10, 100, 40, 0}},
        {rgb_green, 4, 7, 200, 69.25, {20, 200, 50, 7}},
        {rgb_blue, 4, 8, 255, 88.25, {30, 255, 60, 8}},
        {rgb_red | rgb_blue, 8, 0, 255, 62.875, {10, 30, 100, 255}},
    };
    for (const auto& c : cases) expect_histogram(r, c);
}

TEST(MakeHistogram, RecordsWithoutUsableData) {
    cr2_record none;
    cr2_record short_data = small_sensor();
    short_data.sensor_samples.pop_back();
    cr2_record unknown = small_sensor();
    unknown.data_kind = 3;
    cr2_record rgb_short;
    rgb_short.raw_width = 2;
    rgb_short.raw_height = 2;
    rgb_short.data_kind = pix::cr2::cr2_rgb8;
    rgb_short.rgb_samples.assign(11, 0);
    cr2_record huge = small_sensor();
    huge.raw_width = 0x7FFFFFFF;
    huge.raw_height = 0x7FFFFFFF;
    // The cases are an empty record, a sensor one sample short, data kind 3, RGB with 11 of its 12
    // bytes, and a size whose product no sample count can match. Each gives the same message.
    for (const cr2_record* r : {&none, &short_data, &unknown, &rgb_short, &huge}) {
        osb::recording_log log;
        pix::cr2::sample_histogram h;
        EXPECT_FALSE(pix::cr2::MakeHistogram(*r, 0x0F, h));
        EXPECT_EQ(log.text(), "unknown image type in MakeHistogram()\n");
    }
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// 12 bits make 4096 values, 128 per bar. The sum of 16400 over 12 samples gives the mean of
// 1366.7. The largest bar, 8, gets 50 stars, so the last bar's 4 gets 25, and an empty bar gets
// none. Four lines come before the bars.
TEST(MakeSimpleHistogram, ThirtyTwoBarsWithTheCamerasValues) {
    cr2_record r;
    r.model = "Canon EOS 20D";
    r.date_time = "2024:05:01 10:20:30";
    r.iso_speed = 400;
    r.raw_width = 4;
    r.raw_height = 3;
    r.data_kind = pix::cr2::cr2_sensor16;
    r.precision = 12;
    // Eight samples in the first bar, four in the last (12 bits: 128 values a bar).
    r.sensor_samples = {0, 5, 127, 100, 4000, 4095, 4095, 3968, 1, 2, 3, 4};
    const std::string text = pix::cr2::MakeSimpleHistogram(r);
    const std::vector<std::string> lines = lines_of(text);
    ASSERT_EQ(lines.size(), 4u + 32u) << text;
    EXPECT_EQ(lines[0], "Histogram of Canon EOS 20D   DateTime=2024:05:01 10:20:30");
    EXPECT_NE(lines[1].find("ISO=400"), std::string::npos);
    EXPECT_EQ(lines[3], "Count=12   Min=0   Max=4095   Mean=1366.7");
    EXPECT_EQ(lines[4], "    0-  127          8 |" + std::string(50, '*'));
    EXPECT_EQ(lines[5], "  128-  255          0 |");
    EXPECT_EQ(lines[35], " 3968- 4095          4 |" + std::string(25, '*'));
}

TEST(MakeSimpleHistogram, PrecisionOutOfRange) {
    // Each of 0, 7 and 17 is refused with an empty report and a message naming the value.
    for (const int precision : {0, 7, 17}) {
        cr2_record r;
        r.raw_width = 1;
        r.raw_height = 1;
        r.data_kind = pix::cr2::cr2_sensor16;
        r.sensor_samples = {1};
        r.precision = static_cast<std::uint16_t>(precision);
        osb::recording_log log;
        EXPECT_EQ(pix::cr2::MakeSimpleHistogram(r), "");
        EXPECT_EQ(log.text(),
                  "Invalid precision (" + std::to_string(precision) + ") for MakeSimpleHistogram()\n");
    }
}

}  // namespace
