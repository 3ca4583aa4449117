/*
 * Checks every develop style against a table of the values it should leave behind. Each row pairs
 * a style function with a lambda that writes that style's values onto a reset record. A crowded
 * record goes through both paths, and the two are compared as one text made by everything. That
 * comparison proves that a style resets all hsl and rgb filter values before setting its own, and
 * that it keeps the crop and develop_raw. Edge cases cover chaining styles, the modified check and
 * two styles with equal values.
 */
#include "imaging/develop/styles.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "imaging/develop/filter_text.h"

namespace {

using pix::develop_settings;

// Every value a style may touch, in the filters' text forms and beside them.
std::string everything(const develop_settings& s) {
    // Folding all fields into one string lets a single EXPECT_EQ print every differing value of a
    // style at once.
    std::ostringstream out;
    out << s.style << '|' << s.develop_raw << '|' << s.crop_angle << ' ' << s.crop_left << ' '
        << s.crop_top << ' ' << s.crop_width << ' ' << s.crop_height << '|' << s.hsl << s.rgb
        << s.hsl.unsharp_mask << s.hsl.soften << s.hsl.vignetting_filter << s.rgb.color_balance
        << s.hsl.levels << s.hsl.levels_enabled;
    return out.str();
}

// One style: its name, the function under test, and the expected values written onto a record
// whose hsl and rgb were reset.
struct style_row {
    const char* name;
    void (*apply)(develop_settings&);
    std::function<void(develop_settings&)> values;  // the table's values on a reset record
};

// Saturation always comes with its enable flag, so a row can't set the amount and forget the
// switch.
void sat(develop_settings& s, double v) {
    s.hsl.all_hsl.saturation = v;
    s.hsl.enable_saturation_rgbcym = true;
}
// Every sharpening row in the table shares radius 0.5 and threshold 0, so only the amount varies.
void sharpen(develop_settings& s, double amount) {
    s.hsl.unsharp_mask.enabled = true;
    s.hsl.unsharp_mask.radius = 0.5;
    s.hsl.unsharp_mask.threshold = 0;
    s.hsl.unsharp_mask.amount = amount;
}
void vignette(develop_settings& s, double amount, double midpoint) {
    s.hsl.vignetting_filter.enabled = true;
    s.hsl.vignetting_filter.amount = amount;
    s.hsl.vignetting_filter.midpoint = midpoint;
}
// Temperature also turns white balance on, matching the record a style produces.
void temperature(develop_settings& s, double k) {
    s.hsl.temperature = k;
    s.hsl.enable_white_balance = true;
}

// Rows list only what differs from a reset record. There are sixteen rows, one per style function,
// and the loop below visits each.
const style_row styles[] = {
    {"automatic", pix::set_style_automatic,
     [](develop_settings& s) {
         s.rgb.enable_auto_level = true;
         s.rgb.gamma = 2.5;
     }},
    {"standard", pix::set_style_standard,
     [](develop_settings& s) {
         sat(s, 8);
         sharpen(s, 25);
     }},
    {"portrait", pix::set_style_portrait,
     [](develop_settings& s) {
         sat(s, 14);
         sharpen(s, 10);
     }},
    {"landscape", pix::set_style_landscape,
     [](develop_settings& s) {
         sat(s, 8);
         s.hsl.green_hsl.saturation = 80;
         s.hsl.blue_hsl.saturation = 80;
         sharpen(s, 50);
         s.rgb.contrast = 10;
     }},
    {"neutral", pix::set_style_neutral,
     [](develop_settings& s) {
         sat(s, 2);
         s.rgb.contrast = 2;
     }},
    {"faithful", pix::set_style_faithful, [](develop_settings& s) { s.rgb.contrast = 2; }},
    {"monochrome", pix::set_style_monochrome,
     [](develop_settings& s) {
         sat(s, -100);
         sharpen(s, 75);
         s.rgb.contrast = 10;
     }},
    {"bleach bypass", pix::set_style_bleach_bypass,
     [](develop_settings& s) {
         sat(s, -20);
         s.rgb.contrast = 5;
     }},
    {"vivid", pix::set_style_vivid, [](develop_settings& s) { sat(s, 50); }},
    {"holga", pix::set_style_holga,
     [](develop_settings& s) {
         sat(s, -16);
         temperature(s, 6000);
         vignette(s, -100, 60);
         s.rgb.gamma = 1.25;
     }},
    {"hipster", pix::set_style_hipster, [](develop_settings& s) { s.rgb.contrast = 2; }},
    {"sepia brown", pix::set_style_sepia_brown,
     [](develop_settings& s) {
         sat(s, -100);
         s.hsl.highlights_hsl.saturation = -100;
         temperature(s, 6400);
         sharpen(s, 75);
         s.rgb.contrast = 14, s.rgb.brightness = 8, s.rgb.gamma = 0.7, s.rgb.highlights = -49,
         s.rgb.midtones = -8;
     }},
    {"sepia blue", pix::set_style_sepia_blue,
     [](develop_settings& s) {
         sat(s, -100);
         temperature(s, 4235);
         sharpen(s, 75);
         s.rgb.contrast = 4, s.rgb.brightness = -4, s.rgb.gamma = 0.88, s.rgb.midtones = 50,
         s.rgb.shadows = -10;
     }},
    {"sepia", pix::set_style_sepia,
     [](develop_settings& s) {
         sat(s, -100);
         temperature(s, 7000);
         sharpen(s, 75);
         s.rgb.contrast = 10;
     }},
    {"portrait vignette", pix::set_style_portrait_vignette,
     [](develop_settings& s) {
         sat(s, 8);
         sharpen(s, 10);
         vignette(s, -80, 40);
     }},
    {"portrait soften", pix::set_style_portrait_soften,
     [](develop_settings& s) {
         sat(s, -16);
         temperature(s, 6000);
         s.hsl.soften.enabled = true;
         s.hsl.soften.radius = 0.5;
         s.hsl.soften.threshold = 0;
         s.hsl.soften.amount = 50;
         s.rgb.gamma = 1.25;
     }},
};

// A record with a crop, develop_raw and values everywhere: each style keeps the
// crop and develop_raw, and replaces every filter value with its own.
develop_settings busy_record() {
    // Every field here differs from a reset value. Any field a style fails to reset therefore
    // shows up in the text comparison.
    develop_settings s;
    s.develop_raw = true;
    s.crop_angle = 3.5f, s.crop_left = 0.1, s.crop_top = 0.2, s.crop_width = 0.5,
    s.crop_height = 0.6;
    s.style = "earlier";
    s.hsl.all_hsl.saturation = 33, s.hsl.red_hsl.hue = 5, s.hsl.tint = 9;
    s.hsl.temperature = 3000, s.hsl.enable_white_balance = false;
    s.hsl.unsharp_mask.amount = 99, s.hsl.soften.amount = 98;
    s.hsl.vignetting_filter.amount = 97, s.hsl.enable_saturation_rgbcym = false;
    s.rgb.contrast = -50, s.rgb.gamma = -1, s.rgb.shadows = 3, s.rgb.enable_tone = false;
    // A curve point and auto level are set too: only the automatic row turns auto level back on,
    // so every other style must clear both.
    s.rgb.red_curve.points = {{0.5, 0.5}};
    s.rgb.enable_auto_level = true;
    return s;
}

TEST(Styles, TheSixteenStyles) {
    for (const style_row& r : styles) {
        SCOPED_TRACE(r.name);
        develop_settings s = busy_record();
        r.apply(s);

        // The expected record starts from the same crowded record, so crop and develop_raw carry
        // over, while hsl and rgb are reset before the row's values go in.
        develop_settings want = busy_record();
        want.style = r.name;
        want.hsl.reset();
        want.rgb.reset();
        r.values(want);
        EXPECT_EQ(everything(s), everything(want));
        // These checks repeat parts of the text comparison so a failure names the field directly.
        EXPECT_EQ(s.style, r.name);
        EXPECT_TRUE(s.develop_raw);
        EXPECT_EQ(s.crop_width, 0.5);
        EXPECT_EQ(s.crop_angle, 3.5f);
    }
}

TEST(Styles, EdgeCases) {
    develop_settings s;
    pix::reset_develop_settings(s);
    // Holga sets vignette -100/60 and temperature 6000. Standard sets neither, so these values
    // read 0 only if standard resets what holga left.
    pix::set_style_holga(s);
    pix::set_style_standard(s);
    EXPECT_EQ(s.hsl.vignetting_filter.amount, 0);
    EXPECT_EQ(s.hsl.vignetting_filter.midpoint, 0);
    EXPECT_EQ(s.hsl.temperature, 0);

    develop_settings automatic;
    pix::reset_develop_settings(automatic);
    // A reset record counts as unmodified. Automatic turns on auto level and sets gamma 2.5, which
    // makes it modified.
    EXPECT_FALSE(develop_settings::is_modified(automatic));
    pix::set_style_automatic(automatic);
    EXPECT_TRUE(develop_settings::is_modified(automatic));

    develop_settings faithful, hipster;
    pix::set_style_faithful(faithful);
    pix::set_style_hipster(hipster);
    // The faithful and hipster rows both hold only contrast 2, so the two records compare equal
    // even though both start from default construction without a reset.
    EXPECT_TRUE(develop_settings::equals(faithful, hipster));
}

}  // namespace
