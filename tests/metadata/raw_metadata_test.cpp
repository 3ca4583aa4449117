/*
 * Checks how camera values from a raw decoder become Exif tags. add_raw_camera_tags turns a
 * pix::raw_camera_values into tags in a fixed order and leaves out values that are not set.
 * raw_read_metadata decodes a file and appends those tags to a list, or returns false and adds
 * nothing.
 */
#include "metadata/reading/raw_metadata.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>

#include "foundation/log_recorder.h"
#include "imaging/raw/dng_fixtures.h"

namespace {

// The formatted values show the rules: an aperture of 5.6 is written 56/10, a shutter of 0.004 as
// 1/250sec, and a focal length of 35.7 is cut to 35/1. Only DateTimeOriginal carries second_flag
// 1.
TEST(RawMetadata, TheNineCameraTagsInOrder) {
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
    meta::tag_list tags;
    meta::add_raw_camera_tags(c, tags);
    struct expected_tag {
        const char* id;
        const char* key;
        const char* value;
        const char* type;
        std::uint8_t second_flag;
    };
    const expected_tag expected[] = {
        {"0xa002", "PixelXDimension", "6000", "SHORT", 0},
        {"0xa003", "PixelYDimension", "4000", "SHORT", 0},
        {"0x132", "DateTimeOriginal", "2014:06:01 14:03:27", "ASCII", 1},
        {"0x10f", "Make", "Kestrel", "ASCII", 0},
        {"0x110", "Model", "Test One", "ASCII", 0},
        {"0x829d", "FNumber", "56/10", "RATIONAL", 0},
        {"0x829a", "ExposureTime", "1/250sec", "RATIONAL", 0},
        {"0x8827", "ISOSpeedRatings", "200", "SHORT", 0},
        {"0x920a", "FocalLength", "35/1", "RATIONAL", 0},
    };
    ASSERT_EQ(tags.size(), std::size(expected));
    for (std::size_t i = 0; i < tags.size(); ++i) {
        EXPECT_EQ(tags[i].id, expected[i].id);
        EXPECT_EQ(tags[i].group, "exif");
        EXPECT_EQ(tags[i].key, expected[i].key);
        EXPECT_EQ(tags[i].value, expected[i].value);
        EXPECT_EQ(tags[i].type, expected[i].type);
        EXPECT_EQ(tags[i].second_flag, expected[i].second_flag);
    }

    // Unknown values are left out rather than written as 0 or 1970.
    pix::raw_camera_values sparse;
    // With only width, height and make set, three tags come out, and Make keeps its place after
    // the two dimensions.
    sparse.width = 10;
    sparse.height = 8;
    sparse.make = "Kestrel";
    meta::tag_list few;
    meta::add_raw_camera_tags(sparse, few);
    ASSERT_EQ(few.size(), 3u);
    EXPECT_EQ(few[2].key, "Make");
}

TEST(RawMetadata, CameraTagsOfARawFile) {
    pix::test::temp_folder folder;
    pix::test::dng_layout layout;
    // An FNumber of 8/1 in the file stays 8/1, unlike the 56/10 that the float aperture gives.
    layout.fnumber = {8, 1};
    const std::string path = folder.write("a.NEF", pix::test::make_dng(layout));
    // The list starts with one tag, so ten tags after the read means the nine camera tags were
    // appended behind it.
    meta::tag_list tags(1);  // appended after what the list holds
    ASSERT_TRUE(meta::raw_read_metadata(path, tags));
    ASSERT_EQ(tags.size(), 10u);
    const meta::tag* date = meta::find_tag(tags, "exif", "DateTimeOriginal");
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->value, "2014:06:01 14:03:27");
    EXPECT_EQ(date->id, "0x132");
    EXPECT_EQ(date->type, "ASCII");
    // Read from a file, DateTimeOriginal also has first_flag set.
    EXPECT_EQ(date->first_flag, 1);
    EXPECT_EQ(date->second_flag, 1);
    const std::pair<const char*, const char*> values[] = {
        {"PixelXDimension", "32"},  {"PixelYDimension", "24"}, {"Make", "Kestrel"},
        {"Model", "Test One"},      {"FNumber", "8/1"},        {"ExposureTime", "1/250sec"},
        {"ISOSpeedRatings", "200"}, {"FocalLength", "35/1"},
    };
    for (const auto& [key, value] : values) {
        const meta::tag* t = meta::find_tag(tags, "exif", key);
        ASSERT_NE(t, nullptr) << key;
        EXPECT_EQ(t->value, value) << key;
        EXPECT_EQ(t->second_flag, 0) << key;
    }
}

TEST(RawMetadata, UnreadableFilesLeaveTheListAlone) {
    pix::test::temp_folder folder;
    meta::tag_list tags;
    osb::recording_log quiet;
    EXPECT_FALSE(meta::raw_read_metadata(folder / "missing.cr2", tags));
    // A missing file and a hundred bytes of 1 both fail, and neither adds a tag to the list.
    EXPECT_FALSE(
        meta::raw_read_metadata(folder.write("b.cr2", std::vector<std::uint8_t>(100, 1)), tags));
    EXPECT_TRUE(tags.empty());
}

}  // namespace
