/*
 * Tests the CR2 camera helpers. find_camera_entry looks up a sensor size by exact model name.
 * set_canon_trim either uses fixed borders picked by raw width or measures them from the sensor
 * data. trimmed returns the area inside the borders. A generated sensor with a bright patterned
 * picture inside dark borders of chosen widths supplies the data to be measured.
 */
#include "imaging/cr2/cr2_cameras.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pix::cr2::cr2_record;

// Unknown names give 0 × 0. Case, a trailing space or a prefix of a known name is enough to miss.
TEST(FindCameraEntry, Table) {
    struct camera_case {
        const char* model;
        int width, height;
    };
    const camera_case cases[] = {
        {"Canon PowerShot G2", 2272, 1704},  {"Canon PowerShot G3", 2272, 1704},
        {"Canon PowerShot G5", 2592, 1944},  {"Canon PowerShot G6", 3072, 2304},
        {"Canon PowerShot S30", 2048, 1536}, {"Canon PowerShot S40", 2272, 1704},
        {"Canon PowerShot S45", 2272, 1704}, {"Canon PowerShot S50", 2592, 1944},
        {"Canon PowerShot S60", 2592, 1944}, {"Canon PowerShot S70", 3072, 2304},
        {"Canon EOS 10D", 3072, 2048},       {"Canon EOS 1D", 2464, 1648},
        {"Canon EOS D30", 2160, 1440},       {"Canon EOS D60", 3072, 2048},
        {"Canon EOS 300D", 3072, 2048},      {"Canon EOS 20D", 3504, 2336},
        // Names must match exactly.
        {"Canon EOS 20d", 0, 0},             {"Canon EOS 20D ", 0, 0},
        {"Canon EOS 5D Mark III", 0, 0},     {"", 0, 0},
        {"Canon PowerShot", 0, 0},
    };
    for (const auto& c : cases) {
        const auto size = pix::cr2::find_camera_entry(c.model);
        EXPECT_EQ(size.width, c.width) << c.model;
        EXPECT_EQ(size.height, c.height) << c.model;
    }
}

// Sensor data of w x h: the picture (bright, with a Bayer-like pattern) inside dark borders.
cr2_record sensor(int w, int h, int top, int bottom, int right, int left, int components = 2) {
    cr2_record r;
    r.raw_width = w;
    r.raw_height = h;
    r.component_count = components;
    r.data_kind = pix::cr2::cr2_sensor16;
    r.precision = 14;
    r.sensor_samples.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The picture covers rows top to h − bottom − 1 and columns left to w − right − 1.
            const bool picture = y >= top && y < h - bottom && x >= left && x < w - right;
            const int noise = (x * 7 + y * 13) % 5;
            // Picture samples lie between 1500 and 2799, alternating 900 apart from one sample to
            // the next with a rising column term. Borders stay at 128, and both get 0 to 4 of
            // noise.
            const int value = picture ? 1500 + ((x + y) % 2) * 900 + (x * 3) % 400 : 128;
            r.sensor_samples[static_cast<std::size_t>(y * w + x)] =
                static_cast<std::uint16_t>(value + noise);
        }
    }
    return r;
}

struct borders {
    int top, bottom, right, left;
    bool operator==(const borders&) const = default;
};

// Takes the record by value, so set_canon_trim changes only this copy.
borders trim_of(cr2_record r) {
    pix::cr2::set_canon_trim(r);
    return {r.trim_top, r.trim_bottom, r.trim_right, r.trim_left};
}

// With two components, each listed raw width gets its fixed borders whatever the data shows, for
// example 3516 gives top 14 and left 42. The same widths with four components are measured
// instead, giving the drawn 3, 1, 2 and 5.
TEST(SetCanonTrim, FixedBordersOfKnownSensors) {
    struct fixed_case {
        int width;
        borders expected;
    };
    const fixed_case cases[] = {
        {3516, {14, 0, 0, 42}}, {3596, {12, 0, 0, 74}}, {3948, {18, 2, 0, 42}},
        {4476, {34, 0, 0, 90}}, {5108, {13, 0, 0, 98}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        // The fixed borders whatever the data shows.
        EXPECT_EQ(trim_of(sensor(c.width, 40, 3, 3, 3, 3)), c.expected);
        // Four components: the borders are measured.
        EXPECT_EQ(trim_of(sensor(c.width, 40, 3, 1, 2, 5, 4)), (borders{3, 1, 2, 5}));
    }
}

// "at most a quarter" caps each border at a quarter of its side. The 20-row top becomes 48 / 4 =
// 12 and the 30-column left becomes 64 / 4 = 16. Flat data, a 6 × 6 sensor, RGB data and a sample
// count that differs from width × height all give no trim.
TEST(SetCanonTrim, MeasuredBorders) {
    struct measured_case {
        const char* name;
        cr2_record record;
        borders expected;
    };
    cr2_record flat = sensor(64, 48, 0, 0, 0, 0);
    for (auto& v : flat.sensor_samples) v = 1000;
    cr2_record rgb;
    rgb.raw_width = 4;
    rgb.raw_height = 4;
    rgb.data_kind = pix::cr2::cr2_rgb8;
    rgb.rgb_samples.assign(48, 0);
    cr2_record mismatched = sensor(64, 48, 6, 0, 2, 10);
    // Leaves one sample fewer than 64 × 48.
    mismatched.sensor_samples.pop_back();
    const measured_case cases[] = {
        {"left and top", sensor(64, 48, 6, 0, 0, 10), {6, 0, 0, 10}},
        {"every edge", sensor(64, 48, 4, 3, 2, 1), {4, 3, 2, 1}},
        {"none", sensor(64, 48, 0, 0, 0, 0), {0, 0, 0, 0}},
        {"at most a quarter", sensor(64, 48, 20, 0, 0, 30), {12, 0, 0, 16}},
        {"flat data", flat, {0, 0, 0, 0}},
        {"too small", sensor(6, 6, 1, 0, 0, 1), {0, 0, 0, 0}},
        {"RGB data", rgb, {0, 0, 0, 0}},
        {"samples that do not match the size", mismatched, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trim_of(c.record), c.expected);
    }
}

TEST(Trimmed, TheAreaInsideTheBorders) {
    cr2_record r = sensor(20, 10, 0, 0, 0, 0);
    r.trim_top = 2;
    r.trim_bottom = 1;
    r.trim_left = 3;
    r.trim_right = 4;
    // The width is 20 − 3 − 4 = 13 and the height is 10 − 2 − 1 = 7.
    auto a = pix::cr2::trimmed(r);
    EXPECT_EQ(a.left, 3);
    EXPECT_EQ(a.top, 2);
    EXPECT_EQ(a.width(), 13);
    EXPECT_EQ(a.height(), 7);
    // With left 16 and right 4 the borders cover all 20 columns.
    r.trim_left = 16;  // the borders meet
    EXPECT_TRUE(pix::cr2::trimmed(r).empty());
    r.trim_left = 0;
    r.sensor_samples.pop_back();  // data and size disagree
    EXPECT_TRUE(pix::cr2::trimmed(r).empty());
}

}  // namespace
