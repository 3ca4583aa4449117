/*
 * Tests tag setters and tag-list merging. set_tag adds a tag plus any twin its setter row defines,
 * with both flags set to 1; keys without a setter are added alone with flags 1, 0. merge_tag_lists
 * turns differing values into "<count>[values]", and it is followed by checks of
 * remove_tags_matching, set_tags, copy_metadata_tags and the DICOM field helpers.
 */
#include <gtest/gtest.h>

#include "metadata/tag_merge.h"
#include "metadata/tag_setters.h"

namespace {

// Each row is group|key|value|, then the two flags as digits, such as "iptc|Headline|v|11".
std::vector<std::string> rows(const meta::tag_list& tags) {
    std::vector<std::string> out;
    for (const auto& t : tags)
        out.push_back(t.group + "|" + t.key + "|" + t.value + "|" + std::to_string(t.first_flag) +
                      std::to_string(t.second_flag));
    return out;
}

// The last two constructor arguments are empty strings; such tags print their flags as 00.
meta::tag_list list_of(std::initializer_list<std::array<std::string, 3>> items) {
    meta::tag_list out;
    for (const auto& [g, k, v] : items) out.emplace_back(g, k, v, "", "");
    return out;
}

TEST(TagSetters, TwinsAreAddedInTheRowsOrder) {
    struct row {
        std::string group, key;
        std::vector<std::string> expected;
    };
    // The row order follows each setter: Headline adds the IPTC row first, while title, usage
    // terms and subject differ. A date set through either group yields only the IPTC row.
    const std::vector<row> cases = {
        {"xmp", "photoshop:Headline", {"iptc|Headline|v|11", "xmp|photoshop:Headline|v|11"}},
        {"xmp", "photoshop:DateCreated", {"iptc|Date Created|v|11"}},
        {"iptc", "Date Created", {"iptc|Date Created|v|11"}},
        {"xmp", "dc:title", {"xmp|dc:title|v|11", "iptc|Title|v|11"}},
        {"xmp",
         "xmpRights:UsageTerms",
         {"xmp|xmpRights:UsageTerms|v|11", "iptc|Right Usage Terms|v|11"}},
        {"xmp", "dc:subject", {"iptc|Keyword|v|11", "xmp|dc:subject|v|11"}},
        {"iptc", "Creator", {"iptc|Creator|v|11"}},
        {"xmp",
         "Iptc4xmpCore:CreatorContactInfo/Iptc4xmpCore:CiUrlWork",
         {"xmp|Iptc4xmpCore:CreatorContactInfo/Iptc4xmpCore:CiUrlWork|v|11"}},
        // No setter: added alone with the flags 1, 0.
        {"iptc", "Headline", {"iptc|Headline|v|10"}},
        {"exif", "Make", {"exif|Make|v|10"}},
        {"gps", "photoshop:Headline", {"gps|photoshop:Headline|v|10"}},
    };
    for (const auto& c : cases) {
        meta::tag_list tags;
        EXPECT_TRUE(meta::set_tag(tags, c.group, c.key, "v"));
        EXPECT_EQ(rows(tags), c.expected) << c.group << " " << c.key;
    }
    // Keys outside the setter table have no setter, and both keys of a twin pair share one setter.
    EXPECT_FALSE(meta::find_tag_setter("iptc", "Headline"));
    EXPECT_FALSE(meta::find_tag_setter("xmp", "xmp:Rating"));
    EXPECT_EQ(meta::find_tag_setter("iptc", "Date Created"),
              meta::find_tag_setter("xmp", "photoshop:DateCreated"));
}

// The existing IPTC Headline keeps "old" and its flags 00; only the XMP row is appended.
TEST(TagSetters, NothingIsOverwritten) {
    meta::tag_list tags = list_of({{"iptc", "Headline", "old"}});
    EXPECT_TRUE(meta::set_tag(tags, "xmp", "photoshop:Headline", "new"));
    EXPECT_EQ(rows(tags),
              (std::vector<std::string>{"iptc|Headline|old|00", "xmp|photoshop:Headline|new|11"}));
}

TEST(TagSetters, DicomFields) {
    meta::tag_list tags;
    meta::set_dicom_field(tags, "DICOM:PatientName", "Ann");
    meta::set_dicom_field(tags, "DICOM:StudyID", "7");
    // An unknown DICOM name adds nothing.
    meta::set_dicom_field(tags, "DICOM:Nothing", "x");
    EXPECT_EQ(rows(tags),
              (std::vector<std::string>{"xmp|DICOM:PatientName|Ann|11", "xmp|DICOM:StudyID|7|11"}));
    std::array<std::string, 14> out;
    out.fill("keep");
    // The fields land in fixed slots: PatientName in 0 and StudyID in 4. Slots with no tag keep
    // what they held.
    meta::get_dicom_fields(tags, out);
    EXPECT_EQ(out[0], "Ann");
    EXPECT_EQ(out[4], "7");
    EXPECT_EQ(out[1], "keep");
}

// An equal value leaves the tag unchanged; a different value gives "<2>[3, 4]". Each later merge
// raises the count and appends the value, repeats included.
TEST(TagMerge, DifferingValuesBecomeMixedValues) {
    meta::tag_list target = list_of({{"xmp", "xmp:Rating", "3"}});
    meta::merge_tag_lists(list_of({{"xmp", "xmp:Rating", "3"}}), target);
    EXPECT_EQ(target[0].value, "3");
    meta::merge_tag_lists(list_of({{"xmp", "xmp:Rating", "4"}}), target);
    EXPECT_EQ(target[0].value, "<2>[3, 4]");
    meta::merge_tag_lists(list_of({{"xmp", "xmp:Rating", "5"}}), target);
    EXPECT_EQ(target[0].value, "<3>[3, 4, 5]");
    meta::merge_tag_lists(list_of({{"xmp", "xmp:Rating", "4"}}), target);
    EXPECT_EQ(target[0].value, "<4>[3, 4, 5, 4]");

    // A tag the target lacks is copied unchanged.
    meta::merge_tag_lists(list_of({{"xmp", "xmp:Label", "Red"}}), target);
    EXPECT_EQ(meta::find_tag(target, "xmp", "xmp:Label")->value, "Red");

    // A count read from a photo may be the largest int: it still grows by one.
    meta::tag_list counted = list_of({{"xmp", "xmp:Rating", "<2147483647>[1, 2]"}});
    meta::merge_tag_lists(list_of({{"xmp", "xmp:Rating", "3"}}), counted);
    EXPECT_EQ(counted[0].value, "<2147483648>[1, 2, 3]");
}

TEST(TagMerge, PositionsAreMergedAsWholeListAngles) {
    meta::tag_list a = list_of({{"gps", "GPSLatitudeRef", "N"}, {"gps", "GPSLatitude", "52,30,0"}});
    const meta::tag_list b =
        list_of({{"gps", "GPSLatitudeRef", "S"}, {"gps", "GPSLatitude", "10,15,30"}});
    // Latitude is merged together with its reference. The result has count 2, holds 52 from the
    // first side and ends with S from the second, and no longer contains the raw "52,30,0" text.
    meta::merge_tag_lists(b, a);
    const meta::tag* lat = meta::find_tag(a, "gps", "GPSLatitude");
    ASSERT_TRUE(lat);
    EXPECT_EQ(lat->value.substr(0, 4), "<2>[");
    EXPECT_NE(lat->value.find("52"), std::string::npos);
    EXPECT_NE(lat->value.find("S]"), std::string::npos);
    EXPECT_EQ(lat->value.find("52,30,0"), std::string::npos);
}

TEST(TagMerge, RemoveMatchingAndSetTags) {
    meta::tag_list tags = list_of({{"exif", "GPSLatitude", "1"},
                                   {"exif", "Make", "C"},
                                   {"gps", "GPSLatitude", "2"},
                                   {"exif", "MyGPSThing", "3"}});
    // Removes tags of group exif whose key contains "GPS" anywhere, MyGPSThing included; the
    // gps-group tag stays.
    meta::remove_tags_matching(tags, "exif", "GPS");
    EXPECT_EQ(rows(tags), (std::vector<std::string>{"exif|Make|C|00", "gps|GPSLatitude|2|00"}));
    meta::tag_list target;
    // set_tags goes through the setters, so dc:title also brings its IPTC Title twin.
    meta::set_tags(list_of({{"xmp", "dc:title", "T"}}), target);
    EXPECT_EQ(rows(target), (std::vector<std::string>{"xmp|dc:title|T|11", "iptc|Title|T|11"}));
}

// Even an empty source yields a version tag of "1.0" and placeholder tags in the xmp, iptc and gps
// groups; GPS altitude and exif Model are not among them.
TEST(TagMerge, CopyOfAnEmptySource) {
    meta::tag_list target;
    meta::copy_metadata_tags({}, target);
    EXPECT_EQ(meta::find_tag(target, "xmp", "zenta:Version")->value, "1.0");
    EXPECT_TRUE(meta::find_tag(target, "xmp", "zenta:notes"));
    EXPECT_TRUE(meta::find_tag(target, "xmp", "photoshop:Headline"));
    EXPECT_TRUE(meta::find_tag(target, "iptc", "Headline"));
    EXPECT_TRUE(meta::find_tag(target, "iptc", "Keyword"));
    EXPECT_TRUE(meta::find_tag(target, "gps", "GPSLatitude"));
    EXPECT_TRUE(meta::find_tag(target, "gps", "GPSLongitudeRef"));
    EXPECT_FALSE(meta::find_tag(target, "gps", "GPSAltitude"));
    EXPECT_FALSE(meta::find_tag(target, "exif", "Model"));
}

TEST(TagMerge, CopyCarriesCameraExposureAndMixedKeywords) {
    const meta::tag_list source = list_of({{"tiff", "Model", "EOS"},
                                           {"exif", "Make", "Canon"},
                                           {"exif", "FNumber", "28/10"},
                                           {"iptc", "Keyword", "<2>[a, b]"},
                                           {"xmp", "dc:title", "T"}});
    meta::tag_list target;
    // The copy moves Model from tiff into exif and strips the "<2>[...]" wrapper from mixed
    // keywords, leaving "a, b". Setting the title also adds its IPTC twin.
    meta::copy_metadata_tags(source, target);
    EXPECT_EQ(meta::find_tag(target, "exif", "Model")->value, "EOS");
    EXPECT_EQ(meta::find_tag(target, "exif", "Make")->value, "Canon");
    EXPECT_EQ(meta::find_tag(target, "exif", "FNumber")->value, "28/10");
    EXPECT_EQ(meta::find_tag(target, "iptc", "Keyword")->value, "a, b");
    EXPECT_EQ(meta::find_tag(target, "xmp", "dc:title")->value, "T");
    EXPECT_EQ(meta::find_tag(target, "iptc", "Title")->value, "T");
}

}  // namespace
