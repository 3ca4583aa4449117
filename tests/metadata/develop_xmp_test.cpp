// Develop settings as zenta XMP properties: the texts read, the record built from
// them and the tags written, and the round trip through a real sidecar written by
// the metadata writer and read by exiftool.
#include "metadata/develop_xmp.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale>

#include "imaging/develop/styles.h"
#include "metadata/reading/read_metadata.h"
#include "metadata/writer/write_metadata.h"
#include "writer_fixtures.h"

namespace {

using pix::develop_settings;

// Each pair becomes one tag in group "xmp" with the given key and value, which is the form the
// develop readers take.
meta::tag_list xmp_tags(std::initializer_list<std::pair<const char*, const char*>> values) {
    meta::tag_list out;
    for (auto [key, value] : values) meta::add_tag(out, "", "xmp", key, value, "", 1, 0);
    return out;
}

// develop_raw is set before the reset, giving the reference record for that flag.
// ReadingWhatIsThere compares against it for both flags.
develop_settings reset_record(bool raw) {
    develop_settings s;
    s.develop_raw = raw;
    pix::reset_develop_settings(s);
    return s;
}

// A record with every written member away from its reset value.
develop_settings busy_record() {
    // The style and the explicit values push members off their reset values. 0.125 and 0.0625 are
    // exact in binary and survive four decimals unchanged, while tint 12.34567 must round to
    // 12.3457.
    develop_settings s = reset_record(true);
    pix::set_style_sepia_brown(s);
    s.crop_angle = -3.25f, s.crop_left = 0.125, s.crop_top = 0.0625, s.crop_width = 0.75,
    s.crop_height = 0.8;
    s.hsl.tint = 12.34567;
    s.hsl.red_hsl.centre = 350, s.hsl.green_hsl.centre = 115.5, s.hsl.blue_hsl.centre = 244,
    s.hsl.cyan_hsl.centre = 181, s.hsl.magenta_hsl.centre = 299, s.hsl.yellow_hsl.centre = 61;
    s.hsl.red_hsl.saturation = -5, s.hsl.cyan_hsl.saturation = 6, s.hsl.magenta_hsl.saturation = 7,
    s.hsl.yellow_hsl.saturation = 8, s.hsl.green_hsl.saturation = 9, s.hsl.blue_hsl.saturation = 10;
    s.hsl.vignetting_filter.amount = -80, s.hsl.vignetting_filter.midpoint = 40;
    s.rgb.shadows = 3;
    return s;
}

// The value as written (four decimals) and read back (single precision).
// (Called in the C locale.)
double four_decimals(double v) {
    // Example: 12.34567 becomes a float, prints as "12.3457", and returns as the float nearest
    // 12.3457. Under a decimal-comma C locale snprintf would print a comma, so callers restore "C"
    // first.
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", static_cast<double>(static_cast<float>(v)));
    return static_cast<float>(std::strtod(text, nullptr));
}

void expect_read_back(const develop_settings& got, const develop_settings& written) {
    // Members compared through four_decimals lose digits on the way; the rest must round-trip
    // exactly.
    EXPECT_EQ(got.develop_raw, written.develop_raw);
    EXPECT_EQ(got.style, written.style);
    EXPECT_EQ(got.crop_angle, static_cast<float>(four_decimals(written.crop_angle)));
    EXPECT_EQ(got.crop_left, four_decimals(written.crop_left));
    EXPECT_EQ(got.crop_top, four_decimals(written.crop_top));
    EXPECT_EQ(got.crop_width, four_decimals(written.crop_width));
    EXPECT_EQ(got.crop_height, four_decimals(written.crop_height));
    EXPECT_EQ(got.hsl.tint, four_decimals(written.hsl.tint));
    EXPECT_EQ(got.hsl.temperature, written.hsl.temperature);
    EXPECT_EQ(got.rgb.contrast, written.rgb.contrast);
    EXPECT_EQ(got.rgb.gamma, four_decimals(written.rgb.gamma));
    EXPECT_EQ(got.rgb.shadows, written.rgb.shadows);
    EXPECT_EQ(got.rgb.highlights, written.rgb.highlights);
    EXPECT_EQ(got.hsl.all_hsl.saturation, written.hsl.all_hsl.saturation);
    // The pairs of pointers walk the six colour ranges of both records in step.
    for (auto [a, b] : {std::pair{&got.hsl.red_hsl, &written.hsl.red_hsl},
                        {&got.hsl.green_hsl, &written.hsl.green_hsl},
                        {&got.hsl.blue_hsl, &written.hsl.blue_hsl},
                        {&got.hsl.cyan_hsl, &written.hsl.cyan_hsl},
                        {&got.hsl.magenta_hsl, &written.hsl.magenta_hsl},
                        {&got.hsl.yellow_hsl, &written.hsl.yellow_hsl}}) {
        EXPECT_EQ(a->centre, four_decimals(b->centre));
        EXPECT_EQ(a->saturation, b->saturation);
    }
    EXPECT_EQ(got.hsl.vignetting_filter.amount, written.hsl.vignetting_filter.amount);
    EXPECT_EQ(got.hsl.vignetting_filter.midpoint, written.hsl.vignetting_filter.midpoint);
    EXPECT_EQ(got.hsl.unsharp_mask.amount, written.hsl.unsharp_mask.amount);
}

TEST(DevelopXmp, KeysInTheirOrder) {
    // develop_keys fixes an order, and develop_texts slots follow it by index, so Tint lands in
    // slot 8 and ColorNoiseReduction in slot 29.
    const auto& keys = meta::develop_keys();
    EXPECT_EQ(keys.front(), "zenta:Version");
    EXPECT_EQ(keys[2], "zenta:CropAngle");
    EXPECT_EQ(keys[3], "zenta:CropTop");
    EXPECT_EQ(keys[10], "zenta:Exposure");
    EXPECT_EQ(keys[28], "zenta:sharpness");
    EXPECT_EQ(keys[29], "zenta:ColorNoiseReduction");
    EXPECT_EQ(keys.back(), "zenta:Style");

    meta::develop_texts texts;
    // The fill marks every slot, so slot 7 keeping its text shows that get_develop_keys writes
    // only keys present in the tags.
    texts.fill("as it was");
    meta::get_develop_keys(xmp_tags({{"zenta:Tint", "7"}, {"zenta:ColorNoiseReduction", "3"}}),
                           texts);
    EXPECT_EQ(texts[8], "7");
    EXPECT_EQ(texts[29], "3");
    EXPECT_EQ(texts[7], "as it was");
}

TEST(DevelopXmp, ReadingWhatIsThere) {
    for (bool raw : {false, true}) {
        develop_settings s = busy_record();
        s.develop_raw = raw;
        // With only an unrelated key, every develop member returns to its reset value, the busy
        // style included. develop_raw is kept because no DevelopRaw key is present.
        meta::read_develop_settings(xmp_tags({{"xmp:Rating", "3"}}), s);
        EXPECT_EQ(s.develop_raw, raw);
        EXPECT_EQ(s.style, "none");
        EXPECT_TRUE(develop_settings::equals(s, reset_record(raw)));
    }

    // Without CropWidth no crop member is set.
    develop_settings s;
    // CropAngle and DevelopRaw are still read even though the crop group is skipped.
    meta::read_develop_settings(xmp_tags({{"zenta:CropLeft", "0.1"},
                                          {"zenta:CropTop", "0.2"},
                                          {"zenta:CropHeight", "0.3"},
                                          {"zenta:CropAngle", "2.5"},
                                          {"zenta:DevelopRaw", "1"}}),
                                s);
    EXPECT_EQ(s.crop_left, 0);
    EXPECT_EQ(s.crop_top, 0);
    EXPECT_EQ(s.crop_height, 0);
    EXPECT_EQ(s.crop_angle, 2.5f);
    EXPECT_TRUE(s.develop_raw);

    // With it all four are, a missing one as 0.
    meta::read_develop_settings(
        xmp_tags(
            {{"zenta:CropLeft", "0.1"}, {"zenta:CropWidth", "0.5"}, {"zenta:DevelopRaw", "0"}}),
        s);
    // CropLeft passes through single precision, so it equals 0.1f widened, not the double 0.1.
    EXPECT_EQ(s.crop_left, static_cast<double>(0.1f));
    EXPECT_EQ(s.crop_width, 0.5);
    EXPECT_EQ(s.crop_top, 0);
    EXPECT_FALSE(s.develop_raw);
}

TEST(DevelopXmp, WritingTheTags) {
    meta::tag_list tags;
    meta::write_develop_settings(reset_record(false), tags);
    ASSERT_EQ(tags.size(), 30u);  // no ColorNoiseReduction
    EXPECT_EQ(tags.front().key, "zenta:Version");
    EXPECT_EQ(tags.front().value, "1.0");
    EXPECT_EQ(tags[1].value, "0");
    EXPECT_EQ(tags[2].value, "0");       // float_to_string trims
    EXPECT_EQ(tags[3].value, "0.0000");  // double_to_string does not
    EXPECT_EQ(tags.back().key, "zenta:Style");
    EXPECT_EQ(tags.back().value, "none");  // not the text "None"
    for (const meta::tag& t : tags) EXPECT_EQ(t.group, "xmp");

    // A style named "None" drops the Style tag, leaving 29 tags. The busy values show the formats:
    // the angle trimmed to -3.25, the tint rounded to four decimals, and the raw flag as "1".
    develop_settings none = busy_record();
    none.style = "None";
    meta::tag_list without;
    meta::write_develop_settings(none, without);
    EXPECT_EQ(without.size(), 29u);
    EXPECT_EQ(meta::find_tag(without, "xmp", "zenta:Style"), nullptr);
    EXPECT_EQ(meta::find_tag(without, "xmp", "zenta:CropAngle")->value, "-3.25");
    EXPECT_EQ(meta::find_tag(without, "xmp", "zenta:Tint")->value, "12.3457");
    EXPECT_EQ(meta::find_tag(without, "xmp", "zenta:DevelopRaw")->value, "1");
}

// Texts that are not a finite single-precision number leave their members at
// the reset values; the others beside them are read.
TEST(DevelopXmp, UnreadableNumbersKeepTheResetValues) {
    // Each text must be rejected: NaN and infinities, values beyond float range such as 1e39,
    // trailing or foreign characters, a decimal comma, hexadecimal, blanks and incomplete forms.
    const char* texts[] = {"nan",   "NaN", "inf",  "-inf", "1e39", "-1e39", "abc",
                           "12abc", "0,5", "0x10", "",     " ",    "1e",    "--1"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // The crop members start off zero, so a 0 below shows a reset rather than a member left
        // alone. CropWidth and Tint beside the bad texts are still read.
        develop_settings s = busy_record();
        meta::read_develop_settings(xmp_tags({{"zenta:CropAngle", text},
                                              {"zenta:CropWidth", "0.5"},
                                              {"zenta:CropTop", text},
                                              {"zenta:Temperature", text},
                                              {"zenta:Tint", "4"},
                                              {"zenta:sharpness", text}}),
                                    s);
        EXPECT_EQ(s.crop_angle, 0.0f);
        EXPECT_EQ(s.crop_top, 0.0);
        EXPECT_EQ(s.crop_width, 0.5);
        EXPECT_EQ(s.hsl.temperature, 0.0);
        EXPECT_EQ(s.hsl.unsharp_mask.amount, 0.0);
        EXPECT_EQ(s.hsl.tint, 4.0);
    }
    develop_settings s;
    // These forms are accepted: surrounding spaces, a leading plus, an exponent and the largest
    // finite float. Exposure lands in rgb.gamma, each value through single precision.
    meta::read_develop_settings(xmp_tags({{"zenta:Tint", " 2.5 "},
                                          {"zenta:Contrast", "+3"},
                                          {"zenta:Exposure", "1e-2"},
                                          {"zenta:Shadows", "3.4028234e38"}}),
                                s);
    EXPECT_EQ(s.hsl.tint, 2.5);
    EXPECT_EQ(s.rgb.contrast, 3.0);
    EXPECT_EQ(s.rgb.gamma, static_cast<double>(0.01f));
    EXPECT_EQ(s.rgb.shadows, static_cast<double>(3.4028234e38f));
}

// A decimal-comma locale, process-wide and in the C library, changes neither the
// texts written nor the numbers read.
TEST(DevelopXmp, DecimalCommaLocale) {
    // Constructing a named locale throws std::runtime_error when the system lacks it, and the test
    // is then skipped.
    std::locale german;
    try {
        german = std::locale("de_DE.UTF-8");
    } catch (const std::runtime_error&) {
        GTEST_SKIP() << "no de_DE.UTF-8 locale";
    }
    const develop_settings written = busy_record();
    // Both the C++ global locale and the C library locale are switched, so formatting through
    // either would show a comma.
    const std::locale before = std::locale::global(german);
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    meta::tag_list tags;
    meta::write_develop_settings(written, tags);
    develop_settings got;
    meta::read_develop_settings(tags, got);
    // The locales are restored before any check, because four_decimals formats and parses through
    // the C library.
    std::setlocale(LC_ALL, "C");
    std::locale::global(before);
    // Both are read back in the C locale.
    EXPECT_EQ(meta::find_tag(tags, "xmp", "zenta:CropLeft")->value, "0.1250");
    expect_read_back(got, written);
}

// Written into a raw file's sidecar by the metadata writer, seen by exiftool, and
// read back through the metadata reader.
class DevelopSidecar : public test::tool_writer_test {
  protected:
    test::temp_dir dir;
};

TEST_F(DevelopSidecar, RoundTripThroughARealSidecar) {
    const std::string raw = dir / "IMG_7.CR2";
    test::write_file(raw, test::tiff_file("Canon", ""));
    const develop_settings written = busy_record();
    meta::tag_list tags;
    meta::write_develop_settings(written, tags);
    // If the write fails, the assertion prints the captured output.
    ASSERT_TRUE(quietly([&] { return meta::write_xmp_metadata(raw, tags); })) << output;

    // The writer is expected to put the sidecar beside the raw file under the same stem with an
    // .xmp extension.
    const std::string sidecar = dir / "IMG_7.xmp";
    // exiftool, reading on its own, must see the texts as written: four decimals kept, the angle
    // trimmed, the style spelled out, and no ColorNoiseReduction.
    EXPECT_EQ(test::exif_value(sidecar, "XMP-zenta:Version"), "1.0");
    EXPECT_EQ(test::exif_value(sidecar, "XMP-zenta:CropAngle"), "-3.25");
    EXPECT_EQ(test::exif_value(sidecar, "XMP-zenta:CropLeft"), "0.1250");
    EXPECT_EQ(test::exif_value(sidecar, "XMP-zenta:Tint"), "12.3457");
    EXPECT_EQ(test::exif_value(sidecar, "XMP-zenta:Exposure"), "0.7000");
    EXPECT_EQ(test::exif_value(sidecar, "XMP-zenta:Sharpness"), "75.0000");
    EXPECT_EQ(test::exif_value(sidecar, "XMP-zenta:Style"), "sepia brown");
    EXPECT_EQ(test::exif_value(sidecar, "XMP-zenta:ColorNoiseReduction"), "");

    meta::tag_list read;
    // read_metadata on the raw file must pick up the sidecar's tags, which read_develop_settings
    // turns back into a record.
    meta::read_metadata(raw, read);
    develop_settings got;
    meta::read_develop_settings(read, got);
    expect_read_back(got, written);
}

}  // namespace
