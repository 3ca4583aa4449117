#include "imaging/raw/raw_camera_tags.h"

#include <gtest/gtest.h>

#include <cmath>

#include "imaging/raw/raw_test_support.h"

namespace {

TEST(RawCameraTags, NumberTexts) {
    struct text_case {
        float value;
        const char* exposure;
        const char* f_number;
    };
    const text_case cases[] = {
        {0.004f, "1/250sec", "0/1"},  // f/0.004 rounds to nothing useful
        {1.0f / 3.0f, "1/3sec", "3/10"},
        {0.3f, "3/10sec", "3/10"},
        {0.8f, "8/10sec", "8/10"},
        {1.0f, "1/1sec", "1/1"},
        {2.0f, "2/1sec", "2/1"},
        {2.5f, "25/10sec", "25/10"},
        {5.6f, "56/10sec", "56/10"},
        {8.0f, "8/1sec", "8/1"},
        {30.0f, "30/1sec", "30/1"},
        {0.0f, "", ""},
        {-1.0f, "", ""},
        {NAN, "", ""},
        {INFINITY, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(pix::raw_exposure_time_text(c.value), c.exposure);
        EXPECT_EQ(pix::raw_f_number_text(c.value), c.f_number);
    }
    EXPECT_EQ(pix::raw_exposure_time_text(1.0f / 8000.0f), "1/8000sec");
    EXPECT_EQ(pix::raw_f_number_text(2.8f), "28/10");
    EXPECT_EQ(pix::raw_focal_length_text(35.7f), "35/1");
    EXPECT_EQ(pix::raw_focal_length_text(0.0f), "");
}

TEST(RawCameraTags, TheNineTagsInOrder) {
    pix::raw_camera_values c;
    c.width = 6000;
    c.height = 4000;
    c.make = "Kestrel";
    c.model = "Test One";
    c.capture_time = "2014:06:01 14:03:27";
    c.iso = 200;
    c.shutter = 0.004f;
    c.aperture = 5.6f;
    c.focal_length = 35.7f;
    const auto tags = pix::raw_camera_tag_texts(c);
    const pix::raw_tag_text expected[] = {
        {"0xa002", "PixelXDimension", "6000", "SHORT", false},
        {"0xa003", "PixelYDimension", "4000", "SHORT", false},
        {"0x132", "DateTimeOriginal", "2014:06:01 14:03:27", "ASCII", true},
        {"0x10f", "Make", "Kestrel", "ASCII", false},
        {"0x110", "Model", "Test One", "ASCII", false},
        {"0x829d", "FNumber", "56/10", "RATIONAL", false},
        {"0x829a", "ExposureTime", "1/250sec", "RATIONAL", false},
        {"0x8827", "ISOSpeedRatings", "200", "SHORT", false},
        {"0x920a", "FocalLength", "35/1", "RATIONAL", false},
    };
    ASSERT_EQ(tags.size(), std::size(expected));
    for (std::size_t i = 0; i < tags.size(); ++i) {
        EXPECT_EQ(tags[i].id, expected[i].id);
        EXPECT_EQ(tags[i].key, expected[i].key);
        EXPECT_EQ(tags[i].value, expected[i].value);
        EXPECT_EQ(tags[i].type, expected[i].type);
        EXPECT_EQ(tags[i].second_flag, expected[i].second_flag);
    }

    // Unknown values are left out rather than written as 0 or 1970.
    pix::raw_camera_values sparse;
    sparse.width = 10;
    sparse.height = 8;
    sparse.make = "Kestrel";
    const auto few = pix::raw_camera_tag_texts(sparse);
    ASSERT_EQ(few.size(), 3u);
    EXPECT_EQ(few[2].key, "Make");
}

}  // namespace
