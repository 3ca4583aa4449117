/*
 * Tests develop_settings: the state a default object starts in, what reset_develop_settings
 * changes and keeps, which members equals and is_modified ignore, and which single adjustment
 * transfer_first_adjustment carries over. The copy constructor is checked to keep the style and
 * the 91 hue weights.
 */
#include "imaging/develop/develop_settings.h"

#include <gtest/gtest.h>

namespace {

TEST(DevelopSettings, ConstructionResetAndEquality) {
    pix::develop_settings s;
    EXPECT_EQ(s.style, "");
    s.crop_width = 0.5;
    s.develop_raw = true;
    // Reset sets style to "none" and crop_width to 0 but keeps develop_raw, which alone makes the
    // result count as modified.
    pix::reset_develop_settings(s);
    EXPECT_EQ(s.style, "none");
    EXPECT_EQ(s.crop_width, 0.0);
    EXPECT_TRUE(s.develop_raw);
    EXPECT_TRUE(pix::develop_settings::is_modified(s));  // develop_raw differs

    pix::develop_settings a, b;
    b.style = "vivid";
    // equals ignores the style: a and b differ only in style and still compare equal.
    EXPECT_TRUE(pix::develop_settings::equals(a, b));
    EXPECT_FALSE(pix::develop_settings::is_modified(a));
    b.hsl.midtones_hsl.saturation = 5;
    EXPECT_TRUE(pix::develop_settings::is_modified(b));

    const pix::develop_settings c(b);
    EXPECT_TRUE(pix::develop_settings::equals(c, b));
    EXPECT_EQ(c.style, "vivid");
    EXPECT_EQ(c.hsl.red_hsl.hue_weights.size(), 91u);
}

TEST(DevelopSettings, TransferFirstAdjustment) {
    pix::develop_settings source, destination;
    source.style = "warm";
    source.hsl.temperature = 6000;
    // Only the first adjustment found in the source moves across, taking the given value in place
    // of the source's; the style comes along, and everything else stays default.
    pix::transfer_first_adjustment(destination, source, 4000);
    EXPECT_EQ(destination.hsl.temperature, 4000);
    EXPECT_EQ(destination.style, "warm");
    pix::develop_settings expected;
    expected.hsl.temperature = 4000;
    EXPECT_TRUE(pix::develop_settings::equals(destination, expected));

    pix::develop_settings sharp, target;
    sharp.hsl.unsharp_mask.amount = 30;
    sharp.hsl.tint = 10;
    target.hsl.unsharp_mask.radius = 0;
    // Sharpening is picked over tint; it takes the amount 12, and a radius of 0 becomes 0.5.
    pix::transfer_first_adjustment(target, sharp, 12);
    EXPECT_EQ(target.hsl.unsharp_mask.amount, 12);
    EXPECT_EQ(target.hsl.unsharp_mask.radius, 0.5);
    EXPECT_EQ(target.hsl.tint, 0);

    pix::develop_settings first, dest2;
    first.rgb.gamma = 1;
    first.rgb.contrast = 2;
    // Contrast is picked over gamma, so the gamma of 1 is not carried over.
    pix::transfer_first_adjustment(dest2, first, 7);
    EXPECT_EQ(dest2.rgb.contrast, 7);
    EXPECT_EQ(dest2.rgb.gamma, 0);
}

}  // namespace
