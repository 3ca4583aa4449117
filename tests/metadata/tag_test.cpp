/*
 * Checks the plain tag record, the helpers that build and search a tag_list, and the parsing of
 * mixed values. A default tag has empty texts and zero flags, and set fills id, group, key, value,
 * type and both flags from its arguments. add_tag appends only when no tag with that group and key
 * is in the list yet, and find_tag returns the first match. The mixed-value table fixes which
 * "<count>[text]" forms parse, and what count and text each one gives.
 */
#include "metadata/tag.h"

#include <gtest/gtest.h>

#include "metadata/key_constants.h"
#include "metadata/tag_keys.h"

namespace {

using meta::tag;
using meta::tag_list;

TEST(Tag, DefaultIsEmptyAndSetAssignsAllFieldsInOrder) {
    tag t;
    EXPECT_TRUE(t.group.empty() && t.key.empty() && t.value.empty() && t.type.empty() &&
                t.id.empty() && t.extra.empty());
    EXPECT_EQ(t.first_flag, 0);
    EXPECT_EQ(t.second_flag, 0);

    // extra is filled before set, so the copy check also shows that set leaves extra alone.
    t.extra = "x";
    // The arguments run id first, then group, key, value, type and the two flags; the checks below
    // fix that order.
    t.set("274", "exif", "Orientation", "6", "SHORT", 1, 0);
    EXPECT_EQ(t.id, "274");
    EXPECT_EQ(t.group, "exif");
    EXPECT_EQ(t.key, "Orientation");
    EXPECT_EQ(t.value, "6");
    EXPECT_EQ(t.type, "SHORT");
    EXPECT_EQ(t.first_flag, 1);
    EXPECT_EQ(t.second_flag, 0);
    tag copy = t;
    EXPECT_EQ(copy.extra, "x");  // copies carry every field
}

TEST(TagList, FindReturnsFirstMatchAndAddNeverOverwrites) {
    tag_list tags;
    EXPECT_EQ(meta::find_tag(tags, "exif", "Make"), nullptr);

    meta::add_tag(tags, "282", "exif", "XResolution", "72/1", "RATIONAL", 0, 0);
    // Added directly, without add_tag, so the list holds two XResolution tags and find_tag has to
    // pick the first.
    tags.emplace_back("exif", "XResolution", "180/1", "RATIONAL", "282");  // thumbnail's
    meta::add_tag(tags, "", "exif", "", "", "", 0, 0);
    meta::add_tag(tags, "", "exif", "", "other", "", 0, 0);  // empty key is a key like any other
    // Both this call and the one above find their group and key already present, so neither adds a
    // row.
    meta::add_tag(tags, "", "exif", "XResolution", "300/1", "", 1, 1);

    // The three rows are the first add_tag, the emplaced duplicate and the first empty-key tag.
    ASSERT_EQ(tags.size(), 3u);
    const tag* found = meta::find_tag(tags, "exif", "XResolution");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->value, "72/1");
    EXPECT_EQ(meta::find_tag(tags, "exif", "")->value, "");
    EXPECT_EQ(meta::find_tag(tags, "EXIF", "XResolution"), nullptr);  // case counts
}

TEST(MixedValue, CountAndText) {
    struct row {
        const char* value;
        bool mixed;
        int count;
        const char* text;
    } rows[] = {
        {"<3>[a, b, c]", true, 3, "a, b, c"},
        {"<2>[Red, Blue]", true, 2, "Red, Blue"},
        {"< +4>[x] y", true, 4, "x"},
        {"<-1>[x]", true, -1, "x"},
        {"<2>[a] b]", true, 2, "a] b"},
        {"<2>[no close", true, 2, "no close"},
        {"<2>[", false, 0, ""},
        {"<2>[   ", false, 0, ""},
        {"<+-2>[a]", false, 0, ""},
        {"<99999999999>[a]", false, 0, ""},
        {"3", false, 0, ""},
        {"<x>[a]", false, 0, ""},
        {"", false, 0, ""},
    };
    // get_value copies the raw value out in every case and reports whether it is mixed. The count
    // may have leading spaces and one sign. The text runs to the last ']', or to the end if there
    // is none, and must not be empty or blank. Failures give 0 and "".
    for (const row& r : rows) {
        SCOPED_TRACE(r.value);
        tag t("exif", "Make", r.value, "", "");
        std::string out;
        EXPECT_EQ(t.get_value(out), r.mixed);
        EXPECT_EQ(out, r.value);
        EXPECT_EQ(t.mixed_value_count(), r.count);
        EXPECT_EQ(meta::mixed_value_text(r.value), r.text);
    }
}

TEST(KeyConstants, SectionsKeepTheirTexts) {
    namespace k = meta::keys;
    EXPECT_EQ(k::group::gps, "gps");
    EXPECT_EQ(k::type_name::srational, "SRATIONAL");
    EXPECT_EQ(k::iptc::iso_country_code, "ISO Country Code");
    EXPECT_EQ(k::iptc::creator_contact_ci_url_work,
              "Iptc4xmpCore:CreatorContactInfo/Iptc4xmpCore:CiUrlWork");
    EXPECT_EQ(k::xmp::kv_flag, "kv:Flag");
    EXPECT_EQ(k::xmp::zenta_sharpness, "zenta:sharpness");
    EXPECT_EQ(k::exif::iso_speed_ratings, "ISOSpeedRatings");
    EXPECT_EQ(k::tiff::make, k::exif::make);
    EXPECT_EQ(k::gps::gps_differential, "GPSDifferential");
}

}  // namespace
