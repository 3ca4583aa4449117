/*
 * Checks the text that the raw reader's exposure, f-number, focal-length and ISO helpers give for
 * float values, including empty text for zero, negative, NaN and infinite values.
 */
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
    // Whole values come out as N/1. Other f-numbers come out in tenths, so 1/3 gives 3/10.
    // Exposures come out as 1/N when that fits and as tenths otherwise, so 0.3 gives 3/10sec.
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
    // Focal length drops the fraction, so 35.7 gives 35/1, while ISO rounds to the nearest whole
    // number, so 99.6 gives 100.
    EXPECT_EQ(pix::raw_focal_length_text(35.7f), "35/1");
    EXPECT_EQ(pix::raw_focal_length_text(0.0f), "");
    EXPECT_EQ(pix::raw_iso_text(200.0f), "200");
    EXPECT_EQ(pix::raw_iso_text(99.6f), "100");
    EXPECT_EQ(pix::raw_iso_text(0.0f), "");
    EXPECT_EQ(pix::raw_iso_text(NAN), "");
}

}  // namespace
