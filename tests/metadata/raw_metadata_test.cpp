#include "metadata/reading/raw_metadata.h"

#include <gtest/gtest.h>

#include "foundation/log_recorder.h"
#include "imaging/raw/dng_fixtures.h"

namespace {

TEST(RawMetadata, CameraTagsOfARawFile) {
    pix::test::temp_folder folder;
    pix::test::dng_layout layout;
    layout.fnumber = {8, 1};
    const std::string path = folder.write("a.NEF", pix::test::make_dng(layout));
    meta::tag_list tags(1);  // appended after what the list holds
    ASSERT_TRUE(meta::raw_read_metadata(path, tags));
    ASSERT_EQ(tags.size(), 10u);
    const meta::tag* date = meta::find_tag(tags, "exif", "DateTimeOriginal");
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->value, "2014:06:01 14:03:27");
    EXPECT_EQ(date->id, "0x132");
    EXPECT_EQ(date->type, "ASCII");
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
    EXPECT_FALSE(
        meta::raw_read_metadata(folder.write("b.cr2", std::vector<std::uint8_t>(100, 1)), tags));
    EXPECT_TRUE(tags.empty());
}

}  // namespace
