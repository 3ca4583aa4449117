// The tag table: what the readers name a number, and that a number the writer writes for a
// key is the row of that key.
#include "metadata/tag_table.h"

#include <gtest/gtest.h>

#include "formats/tiff_tags.h"
#include "metadata/key_constants.h"
#include "metadata/tag_keys.h"

namespace {

namespace tiff_tag = formats::tiff_tag;
namespace keys = meta::keys;

TEST(TagTable, NamesByNumber) {
    EXPECT_EQ(meta::tiff_tag_table.size(), 159u);
    EXPECT_EQ(meta::gps_tag_table.size(), 30u);
    EXPECT_EQ(meta::iptc_dataset_table.size(), 34u);
    struct name_case {
        std::string_view (*lookup)(std::uint32_t);
        std::uint32_t number;
        std::string_view name;
    };
    const name_case cases[] = {
        {meta::tiff_tag_name, 254, "NewSubfileType"},
        {meta::tiff_tag_name, 37396, "SubjectLocation"},  // stands twice: the first row wins
        {meta::tiff_tag_name, 37724, "ImageSourceData "},
        {meta::tiff_tag_name, 50708, "DNG UniqueCameraModel"},
        {meta::tiff_tag_name, 700, ""},  // the embedded blocks have no name
        {meta::tiff_tag_name, 0, ""},
        {meta::gps_tag_name, 0, ""},  // the version
        {meta::gps_tag_name, 1, "GPSLatitudeRef"},
        {meta::gps_tag_name, 30, "GPSDifferential"},
        {meta::gps_tag_name, 31, ""},
        {meta::iptc_dataset_key, 80, "Creator"},
        {meta::iptc_dataset_key, 225, "Intellectual Genre"},
        {meta::iptc_dataset_key, 242, "Rating"},
        {meta::iptc_dataset_key, 1, ""},
    };
    for (const name_case& c : cases) EXPECT_EQ(c.lookup(c.number), c.name) << c.number;
}

TEST(TagTable, RowsByNameAndKey) {
    // A key two datasets share finds the first.
    ASSERT_NE(meta::find_iptc_dataset(keys::iptc::intellectual_genre), nullptr);
    EXPECT_EQ(meta::find_iptc_dataset(keys::iptc::intellectual_genre)->number, 4);
    EXPECT_EQ(meta::find_iptc_dataset("Creator Jobtitle")->number, 85);
    EXPECT_EQ(meta::find_iptc_dataset("No Such Key"), nullptr);
    EXPECT_EQ(meta::find_gps_tag(keys::gps::gps_altitude)->number, 6);
    EXPECT_EQ(meta::find_tiff_tag(keys::exif::iso_speed_ratings)->number, 34855);
    static_assert(meta::iptc_dataset_number(keys::iptc::keyword) == 25);
    static_assert(meta::gps_tag_number(keys::gps::gps_longitude_ref) == 3);
}

// The numbers the writer names through formats/tiff_tags.h lead to the rows of the keys it
// takes for them, so what it writes reads back under the same key.
TEST(TagTable, WrittenNumbersAreTheRowsOfTheirKeys) {
    const std::pair<std::uint16_t, std::string_view> written[] = {
        {tiff_tag::image_description, keys::tiff::image_description},
        {tiff_tag::make, keys::exif::make},
        {tiff_tag::model, keys::exif::model},
        {tiff_tag::orientation, keys::exif::orientation},
        {tiff_tag::artist, keys::tiff::artist},
        {tiff_tag::copyright, keys::tiff::copyright},
        {tiff_tag::date_time, keys::tiff::date_time},
        {tiff_tag::exposure_time, keys::exif::exposure_time},
        {tiff_tag::f_number, keys::exif::f_number},
        {tiff_tag::iso_speed_ratings, keys::exif::iso_speed_ratings},
        {tiff_tag::date_time_original, keys::exif::date_time_original},
        {tiff_tag::date_time_digitized, keys::exif::date_time_digitized},
        {tiff_tag::focal_length, keys::exif::focal_length},
        {tiff_tag::user_comment, keys::exif::user_comment},
    };
    for (const auto& [number, key] : written) EXPECT_EQ(meta::tiff_tag_name(number), key) << number;
}

}  // namespace
