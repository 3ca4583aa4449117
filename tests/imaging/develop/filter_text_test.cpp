/*
 * Checks the text form that filter records are written in and read back from through the stream
 * operators. A record is written as an opening tag, then a version number for the filters, then
 * its values in a fixed order with nested level and curve records, then a closing tag, and every
 * token is followed by one space. On reading, each tag is consumed as one word and never compared,
 * so position alone decides where a value goes. The failure tests pin the outcome: values read
 * before the bad token keep their new values, the member at fault and everything after it keep
 * their old ones, and the stream is left failed. One test switches the process-wide locale and
 * puts it back before checking.
 */
#include "imaging/develop/filter_text.h"

#include <gtest/gtest.h>

#include <locale>
#include <sstream>
#include <string>

namespace {

template <class Record>
std::string text_of(const Record& r) {
    std::ostringstream out;
    out << r;
    return out.str();
}

// The text a default rgb_filter writes: version 1, the six tone values, four level records, four
// identity curves each with its point count of 2, and the four enable flags written as 0 or 1.
const std::string reset_rgb_text =
    "<rgb_filter> 1 <contrast> 0 </contrast> <brightness> 0 </brightness> <gamma> 0 </gamma> "
    "<highlights> 0 </highlights> <midtones> 0 </midtones> <shadows> 0 </shadows> "
    "<red_level> <level_parameters> 0 1 0.5 0 1 </level_parameters> </red_level> "
    "<green_level> <level_parameters> 0 1 0.5 0 1 </level_parameters> </green_level> "
    "<blue_level> <level_parameters> 0 1 0.5 0 1 </level_parameters> </blue_level> "
    "<rgb_level> <level_parameters> 0 1 0.5 0 1 </level_parameters> </rgb_level> "
    "<red_curve> <curve_parameters> 2 <point2d> 0 0 </point2d> <point2d> 1 1 </point2d> "
    "</curve_parameters> </red_curve> "
    "<green_curve> <curve_parameters> 2 <point2d> 0 0 </point2d> <point2d> 1 1 </point2d> "
    "</curve_parameters> </green_curve> "
    "<blue_curve> <curve_parameters> 2 <point2d> 0 0 </point2d> <point2d> 1 1 </point2d> "
    "</curve_parameters> </blue_curve> "
    "<rgb_curve> <curve_parameters> 2 <point2d> 0 0 </point2d> <point2d> 1 1 </point2d> "
    "</curve_parameters> </rgb_curve> "
    "<enable_auto_level> 0 </enable_auto_level> <enable_tone> 1 </enable_tone> "
    "<enable_level> 1 </enable_level> <enable_curve> 1 </enable_curve> </rgb_filter> ";

// An RGB filter with every value of the form away from its reset value.
pix::rgb_filter changed_rgb() {
    pix::rgb_filter f;
    f.contrast = 10, f.brightness = -4, f.gamma = 0.88, f.highlights = -49, f.midtones = 50,
    f.shadows = -10;
    f.red_level.in_black = 0.1, f.green_level.midpoint = 0.3, f.blue_level.out_white = 0.9,
    f.rgb_level.in_white = 0.7;
    f.red_curve.points = {{0, 0.1}, {0.5, 0.6}, {1, 0.9}};
    // An empty curve is written with a count of 0 and no points.
    f.green_curve.points = {};
    f.rgb_curve.points = {{0.25, 0.75}};
    f.enable_auto_level = true, f.enable_tone = false, f.enable_level = false,
    f.enable_curve = false;
    return f;
}

// rgb_filter::equals does not compare the enable flags, so the round trips check them here
// separately.
void expect_same_flags(const pix::rgb_filter& a, const pix::rgb_filter& b) {
    EXPECT_EQ(a.enable_auto_level, b.enable_auto_level);
    EXPECT_EQ(a.enable_tone, b.enable_tone);
    EXPECT_EQ(a.enable_level, b.enable_level);
    EXPECT_EQ(a.enable_curve, b.enable_curve);
}

TEST(FilterText, ResetFormsWordForWord) {
    EXPECT_EQ(text_of(pix::rgb_filter{}), reset_rgb_text);

    const std::string hsl = text_of(pix::hsl_filter{});
    // rfind with position 0 checks only whether the text starts with this prefix.
    EXPECT_EQ(hsl.rfind("<hsl_filter> 1 <all_hsl> <hsl_parameters> 0 0 0 </hsl_parameters> "
                        "</all_hsl> <highlights_hsl> ",
                        0),
              0u)
        << hsl;
    EXPECT_TRUE(
        hsl.ends_with("<tint> 0 </tint> <temperature> 0 </temperature> "
                      "<enable_hue_rgbcym> 1 </enable_hue_rgbcym> "
                      "<enable_saturation_rgbcym> 1 </enable_saturation_rgbcym> "
                      "<enable_lightness_rgbcym> 1 </enable_lightness_rgbcym> "
                      "<enable_white_balance> 1 </enable_white_balance> </hsl_filter> "))
        << hsl;
    std::size_t ranges = 0;
    // Counts the hsl_parameters records, stepping one past each match; there are ten ranges.
    for (std::size_t at = 0; (at = hsl.find("<hsl_parameters>", at)) != std::string::npos; ++at)
        ++ranges;
    EXPECT_EQ(ranges, 10u);

    pix::unsharp_mask_parameters sharpen;
    sharpen.radius = 0.5, sharpen.amount = 25;
    // The last field is the enabled flag; the soften record with enabled false shows this by
    // ending in 0.
    EXPECT_EQ(text_of(sharpen), "<unsharp_mask> 1 0.5 25 0 1 </unsharp_mask> ");
    pix::soften_parameters soften;
    soften.enabled = false, soften.threshold = 1e-05;
    EXPECT_EQ(text_of(soften), "<soften> 1 0.5 0 1e-05 0 </soften> ");
    pix::vignetting_parameters vignette;
    vignette.amount = -100, vignette.midpoint = 60;
    EXPECT_EQ(text_of(vignette), "<vignetting_filter> 1 1 -100 60 </vignetting_filter> ");
    pix::color_balance_parameters balance;
    balance.balance[1] = 5000;
    // The colour balance record writes its three balance values and no version.
    EXPECT_EQ(text_of(balance), "<color_balance_parameters> 0 5000 0 </color_balance_parameters> ");
}

TEST(FilterText, SixSignificantDigits) {
    struct row {
        double value;
        const char* text;
    };
    // Values use general notation with six significant digits: 3.14159265 is rounded, 100000 stays
    // in fixed form and 1000000 switches to exponent form.
    const row table[] = {{5000, "5000"},
                         {0.5, "0.5"},
                         {1e-05, "1e-05"},
                         {3.14159265, "3.14159"},
                         {123456789, "1.23457e+08"},
                         {-0.25, "-0.25"},
                         {100000, "100000"},
                         {1000000, "1e+06"}};
    for (const row& r : table) {
        pix::hsl_parameters p;
        p.hue = r.value;
        EXPECT_EQ(text_of(p),
                  std::string("<hsl_parameters> ") + r.text + " 0 0 </hsl_parameters> ");
    }
}

TEST(FilterText, RoundTrips) {
    // A reset RGB filter restores a changed one, curves and flags included.
    pix::rgb_filter target = changed_rgb();
    // Reading into changed_rgb shows that the reader overwrites every value and replaces the curve
    // points rather than appending to them.
    std::istringstream in(reset_rgb_text);
    in >> target;
    EXPECT_TRUE(in);
    const pix::rgb_filter reset;
    EXPECT_TRUE(pix::rgb_filter::equals(target, reset));
    expect_same_flags(target, reset);
    for (const pix::curve_parameters* c :
         {&target.red_curve, &target.green_curve, &target.blue_curve, &target.rgb_curve})
        EXPECT_EQ(c->points.size(), 2u);

    // And back: a changed filter, a three-point curve and an empty one.
    const pix::rgb_filter changed = changed_rgb();
    pix::rgb_filter again;
    // A changed filter, written out and read back into a default one, must compare equal.
    std::istringstream back(text_of(changed));
    back >> again;
    EXPECT_TRUE(back);
    EXPECT_TRUE(pix::rgb_filter::equals(again, changed));
    expect_same_flags(again, changed);
    ASSERT_EQ(again.red_curve.points.size(), 3u);
    EXPECT_EQ(again.red_curve.points[1].x, 0.5);
    EXPECT_EQ(again.red_curve.points[1].y, 0.6);
    EXPECT_TRUE(again.green_curve.points.empty());

    pix::hsl_filter hsl;
    hsl.all_hsl.saturation = -16, hsl.red_hsl.hue = 12.5, hsl.yellow_hsl.lightness = -3;
    hsl.tint = 20, hsl.temperature = 6400;
    hsl.enable_hue_rgbcym = false, hsl.enable_white_balance = false;
    pix::hsl_filter hsl_again;
    std::istringstream hsl_in(text_of(hsl));
    hsl_in >> hsl_again;
    EXPECT_TRUE(hsl_in);
    EXPECT_TRUE(pix::hsl_filter::equals(hsl, hsl_again));
    EXPECT_FALSE(hsl_again.enable_hue_rgbcym);
    EXPECT_TRUE(hsl_again.enable_saturation_rgbcym);
    EXPECT_FALSE(hsl_again.enable_white_balance);

    pix::unsharp_mask_parameters sharpen, sharpen_again;
    sharpen.radius = 1.5, sharpen.amount = 75, sharpen.threshold = 2, sharpen.enabled = false;
    pix::vignetting_parameters vignette, vignette_again;
    vignette.enabled = false, vignette.amount = -80, vignette.midpoint = 40;
    // Two records in one stream are read one after the other.
    std::istringstream records(text_of(sharpen) + text_of(vignette));
    records >> sharpen_again >> vignette_again;
    EXPECT_TRUE(records);
    EXPECT_TRUE(pix::sharpen_values::equals(sharpen, sharpen_again));
    EXPECT_FALSE(sharpen_again.enabled);
    EXPECT_TRUE(pix::vignetting_parameters::equals(vignette, vignette_again));
    EXPECT_FALSE(vignette_again.enabled);
}

// Tags are read and not compared.
TEST(FilterText, MisspeltTagsAreRead) {
    // Every tag position holds an arbitrary word, yet the values land by position: 7 goes to
    // contrast, 6 to shadows, the first level record to red_level, the first curve gets one point,
    // and the flags read 1, 0, 1, 0.
    std::istringstream in(
        "<rbg_filtre> 1 <contrst> 7 </contrst> x 2 y z 3 z a 4 a b 5 b c 6 c "
        "r <lp> 0.1 0.9 0.4 0.2 0.8 </lp> r g <lp> 0 1 0.5 0 1 </lp> g b <lp> 0 1 0.5 0 1 </lp> b "
        "a <lp> 0 1 0.5 0 1 </lp> a c <c> 1 <p> 0.5 0.5 </p> </c> c c <c> 0 </c> c "
        "c <c> 0 </c> c c <c> 0 </c> c f 1 f f 0 f f 1 f f 0 f end ");
    pix::rgb_filter f;
    in >> f;
    EXPECT_TRUE(in);
    EXPECT_EQ(f.contrast, 7);
    EXPECT_EQ(f.shadows, 6);
    EXPECT_EQ(f.red_level.in_white, 0.9);
    EXPECT_EQ(f.red_level.midpoint, 0.4);
    ASSERT_EQ(f.red_curve.points.size(), 1u);
    EXPECT_TRUE(f.green_curve.points.empty());
    EXPECT_TRUE(f.enable_auto_level);
    EXPECT_FALSE(f.enable_curve);
}

// A text ending after the temperature leaves the four flags as they were.
TEST(FilterText, TextEndingAfterTheTemperature) {
    pix::hsl_filter written;
    written.temperature = 7000;
    const std::string text = text_of(written);
    // end falls just past the closing temperature tag, so the four enable flags are cut off.
    const std::size_t end = text.find("</temperature> ") + std::string("</temperature> ").size();
    pix::hsl_filter f;
    f.enable_hue_rgbcym = false, f.enable_saturation_rgbcym = false,
    f.enable_lightness_rgbcym = false, f.enable_white_balance = false;
    std::istringstream in(text.substr(0, end));
    in >> f;
    EXPECT_FALSE(in);
    EXPECT_EQ(f.temperature, 7000);
    EXPECT_FALSE(f.enable_hue_rgbcym);
    EXPECT_FALSE(f.enable_saturation_rgbcym);
    EXPECT_FALSE(f.enable_lightness_rgbcym);
    EXPECT_FALSE(f.enable_white_balance);
}

// Unreadable values: the member keeps its value, the stream fails, and nothing
// after it is read.
TEST(FilterText, UnreadableValuesStopTheReading) {
    struct row {
        const char* what;
        const char* text;
        double hue, saturation, lightness;
    };
    // Each row gives the hue, saturation and lightness expected after reading, where −1 marks a
    // member that kept its earlier value. Tokens such as 0,5, 5abc and 0x10 are rejected whole
    // rather than read in part.
    const row table[] = {
        {"not a number", "<h> 1 nan 3 </h>", 1, -1, -1},
        {"infinity", "<h> inf 2 3 </h>", -1, -1, -1},
        {"minus infinity", "<h> 1 2 -inf </h>", 1, 2, -1},
        {"overflow", "<h> 1e999 2 3 </h>", -1, -1, -1},
        {"a word", "<h> 1 two 3 </h>", 1, -1, -1},
        {"a decimal comma", "<h> 0,5 2 3 </h>", -1, -1, -1},
        {"trailing letters", "<h> 5abc 2 3 </h>", -1, -1, -1},
        {"text ends", "<h> 1 2", 1, 2, -1},
        {"hexadecimal", "<h> 0x10 2 3 </h>", -1, -1, -1},
    };
    for (const row& r : table) {
        SCOPED_TRACE(r.what);
        pix::hsl_parameters p;
        // −1 is a value none of the rows writes, so a kept value shows up.
        p.hue = p.saturation = p.lightness = -1;
        pix::vignetting_parameters after;
        after.amount = 9;
        // The appended vignetting record is well formed, so an amount of 9 after reading can only
        // mean the failed stream skipped it.
        std::istringstream in(std::string(r.text) +
                              " <vignetting_filter> 1 0 5 5 </vignetting_filter>");
        in >> p >> after;
        EXPECT_FALSE(in);
        EXPECT_EQ(p.hue, r.hue);
        EXPECT_EQ(p.saturation, r.saturation);
        EXPECT_EQ(p.lightness, r.lightness);
        EXPECT_EQ(after.amount, 9);
        EXPECT_TRUE(after.enabled);
    }
}

// A curve count of 2^31 before three points reads the three and fails on the
// fourth; the curves and flags after it keep their values.
TEST(FilterText, CurveCountBeyondItsPoints) {
    std::string text = reset_rgb_text;
    const std::string red =
        "<red_curve> <curve_parameters> 2 <point2d> 0 0 </point2d> "
        "<point2d> 1 1 </point2d> </curve_parameters> </red_curve> ";
    // Swaps the red curve of the reset text for one that claims 2147483648 points but holds three.
    const std::size_t at = text.find(red);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, red.size(),
                 "<red_curve> <curve_parameters> 2147483648 <point2d> 0 0.1 </point2d> "
                 "<point2d> 0.5 0.5 </point2d> <point2d> 1 0.9 </point2d> </curve_parameters> "
                 "</red_curve> ");
    // Starting from changed_rgb lets later members show whether they were touched.
    pix::rgb_filter f = changed_rgb();
    std::istringstream in(text);
    in >> f;
    EXPECT_FALSE(in);
    ASSERT_EQ(f.red_curve.points.size(), 3u);
    EXPECT_EQ(f.red_curve.points[2].y, 0.9);
    EXPECT_EQ(f.contrast, 0);                   // read before the curve
    EXPECT_TRUE(f.green_curve.points.empty());  // after it: as it was
    EXPECT_EQ(f.rgb_curve.points.size(), 1u);
    EXPECT_TRUE(f.enable_auto_level);
    EXPECT_FALSE(f.enable_curve);

    // Negative and zero counts read no points, and the closing tag is still consumed, so the next
    // token is x.
    for (const char* count : {"-5", "0"}) {
        pix::curve_parameters c;
        std::istringstream one(std::string("<curve_parameters> ") + count +
                               " </curve_parameters> x");
        one >> c;
        EXPECT_TRUE(one) << count;
        EXPECT_TRUE(c.points.empty()) << count;
        std::string rest;
        one >> rest;
        EXPECT_EQ(rest, "x");
    }
}

// A version below 1 skips the body: one token after the version is consumed.
TEST(FilterText, VersionBelowOne) {
    pix::hsl_filter f;
    f.tint = 33;
    std::istringstream in("<hsl_filter> 0 </hsl_filter> <rgb_filter> 0 </rgb_filter> after");
    pix::rgb_filter g = changed_rgb();
    in >> f >> g;
    // Both filters are left wholly as they were, and the stream stays good.
    EXPECT_TRUE(in);
    EXPECT_EQ(f.tint, 33);
    EXPECT_EQ(g.contrast, 10);
    std::string rest;
    in >> rest;
    EXPECT_EQ(rest, "after");
}

// Written and read in a decimal-comma locale with digit grouping, on the
// streams and process-wide: the same text, the same values.
TEST(FilterText, DecimalCommaLocale) {
    std::locale german;
    try {
        // std::locale throws runtime_error when the named locale is not installed, which turns the
        // test into a skip.
        german = std::locale("de_DE.UTF-8");
    } catch (const std::runtime_error&) {
        GTEST_SKIP() << "no de_DE.UTF-8 locale";
    }
    const pix::rgb_filter changed = changed_rgb();
    const std::string plain = text_of(changed);
    // The default-locale text is the reference that the German run must reproduce.
    ASSERT_NE(plain.find("0.88"), std::string::npos);

    // locale::global returns the old locale so that it can be put back; it is restored before any
    // check.
    const std::locale before = std::locale::global(german);
    std::ostringstream out;
    out.imbue(german);
    out << changed;
    pix::curve_parameters many;
    // 1234 points, so the count and the 1234.5 values would show digit grouping or a decimal comma
    // if the locale reached the text.
    many.points.assign(1234, {0.5, 1234.5});
    out << many;
    std::istringstream in(out.str());
    in.imbue(german);
    pix::rgb_filter again;
    pix::curve_parameters many_again;
    in >> again >> many_again;
    std::locale::global(before);

    // The German-locale text of the whole filter equals the default one.
    EXPECT_EQ(out.str().substr(0, plain.size()), plain);
    EXPECT_NE(out.str().find("<curve_parameters> 1234 <point2d> 0.5 1234.5 </point2d>"),
              std::string::npos);
    EXPECT_TRUE(in);
    EXPECT_TRUE(pix::rgb_filter::equals(again, changed));
    EXPECT_EQ(many_again.points.size(), 1234u);
    EXPECT_EQ(many_again.points.back().y, 1234.5);
}

}  // namespace
