/*
 * Checks the metadata label table: rows numbered 0 to 89 by position, each with a unique key,
 * found by IPTC key or XMP path. The text getters return a row's label or help, fall back to the
 * key they were given when no row matches, and fall back to the label when help is empty. Rows can
 * be changed through label_table_entry, so the last test rewrites one and calls init_label_table
 * to put the English texts back.
 */
#include "metadata/display/label_table.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(LabelTable, RowsAreNumberedByPositionWithUniqueKeys)
{
    // Fixes the row count at 90, so adding or removing a row means updating every index used
    // below.
    ASSERT_EQ(meta::label_table_last_id(), 89);
    std::set<std::string> keys;
    for (int id = 0; id <= meta::label_table_last_id(); ++id) {
        const meta::label_entry& e = meta::label_table_entry(id);
        EXPECT_EQ(e.id, id);
        EXPECT_EQ(e.key.rfind("str_meta_", 0), 0u) << id;
        EXPECT_FALSE(e.label.empty()) << id;
        EXPECT_EQ(e.help.empty(), id < 56) << id;  // only the IPTC rows have help
        keys.insert(e.key);
    }
    // A set collapses duplicates, so 90 entries means no two of the 90 rows share a key.
    EXPECT_EQ(keys.size(), 90u);
    EXPECT_EQ(meta::label_table_entry(0).key, "str_meta_exif_shoot_setting");
    EXPECT_EQ(meta::label_table_entry(44).key, "str_meta_track_reference");
    EXPECT_EQ(meta::label_table_entry(89).key, "str_meta_iptc_rights_usage_terms");
    EXPECT_EQ(meta::label_table_entry(57).help,
              "A headline is a brief publishable synopsis/summary of the contents of the "
              "photograph.");
    const std::string& date_help = meta::label_table_entry(74).help;
    EXPECT_TRUE(date_help.ends_with(
        "Available formats DD/MM/YYYY or DD/MM/YYYY HH:MM or DD/MM/YYYY HH:MM:SS."));
    for (int id : {60, 76, 81})
        EXPECT_NE(meta::label_table_entry(id).help.find("https://"), std::string::npos) << id;
}

TEST(LabelTable, LookupsByIptcKeyAndXmpPath)
{
    struct row {
        bool xmp;
        const char* key;
        int id;  // -1: no row
    } rows[] = {
        {false, "Headline", 57},         {false, "Keyword", 59},
        {false, "Creator", 63},          {false, "Date Created", 74},
        {false, "Right Usage Terms", 89}, {false, "Creator Jobtitle", -1},
        {false, "City", -1},             {false, "Country", -1},
        {true, "photoshop:Headline", 57}, {true, "photoshop:AuthorsPosition", 64},
        {true, "Iptc4xmpCore:CreatorContactInfo/Iptc4xmpCore:CiUrlWork", 72},
        {true, "photoshop:City", 78},    {true, "Iptc4xmpCore:CountryCode", 81},
        {true, "xmpRights:UsageTerms", 89}, {true, "photoshop:DateCreated", -1},
        {true, "xmp:Rating", -1},
    };
    for (const row& r : rows) {
        // The expected pointer is the row's own address, so a lookup must return the stored entry,
        // and a miss must return null.
        const meta::label_entry* e = r.xmp ? meta::find_xmp_label(r.key) : meta::find_iptc_label(r.key);
        if (r.id < 0)
            EXPECT_EQ(e, nullptr) << r.key;
        else
            EXPECT_EQ(e, &meta::label_table_entry(r.id)) << r.key;
    }
}

TEST(LabelTable, GettersFallBackToTheKey)
{
    EXPECT_EQ(meta::iptc_help_text("Creator"), meta::label_table_entry(63).help);
    EXPECT_EQ(meta::iptc_label_text("Creator"), "Creator");
    EXPECT_EQ(meta::iptc_label_text("Creator Jobtitle"), "Creator Jobtitle");
    // With no matching row, the help getter also returns the key itself rather than an empty
    // string.
    EXPECT_EQ(meta::iptc_help_text("Creator Jobtitle"), "Creator Jobtitle");
    EXPECT_EQ(meta::xmp_label_text("photoshop:AuthorsPosition"), "Creator's Job Title");
    EXPECT_EQ(meta::xmp_label_text("DICOM:PatientDOB"), "Patient Date of Bird");
    EXPECT_EQ(meta::xmp_label_text("DICOM:EquipmentManufacturer"), "Equipment Manufacturer");
    EXPECT_EQ(meta::xmp_label_text("xmp:Rating"), "xmp:Rating");
    EXPECT_EQ(meta::xmp_help_text("DICOM:PatientName"), "DICOM:PatientName");
}

TEST(LabelTable, TranslatedTextsReplaceTheEnglishUntilRebuilt)
{
    meta::label_table_entry(57).label = "Titre";
    meta::label_table_entry(57).help.clear();
    EXPECT_EQ(meta::iptc_label_text("Headline"), "Titre");
    // Help was cleared, so the help getter gives the label instead, and the XMP path reaches the
    // same row 57 as the IPTC key.
    EXPECT_EQ(meta::xmp_help_text("photoshop:Headline"), "Titre");  // empty help: the label
    // Rebuilding restores the English label, so the changed row does not carry into later tests.
    meta::init_label_table();
    EXPECT_EQ(meta::iptc_label_text("Headline"), "Headline");
}

}  // namespace
