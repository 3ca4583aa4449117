// The views over what the reader gives for a realistic JPEG: the texts of the server's
// exif record for a photo tagged by exiftool.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fixtures.h"
#include "metadata/display/camera_views.h"
#include "metadata/display/gps_views.h"
#include "metadata/display/iptc_views.h"
#include "metadata/reading/read_metadata.h"
#include "metadata/xmp/xmp_toolkit.h"

namespace {

using test::temp_dir;

// A photo is tagged with the exiftool and exiv2 command-line tools and read back with
// read_metadata, and each display view is checked for the text it makes from those tags.
TEST(RecordViews, ExiftoolTaggedJpeg)
{
    // system returns 0 only if both version checks succeed, so the test skips unless both tools
    // run.
    if (std::system("exiftool -ver >/dev/null 2>&1 && exiv2 --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "exiftool or exiv2 is not installed";
    temp_dir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string path = dir / "photo.jpg";
    test::write_file(path, test::tiny_jpeg(32, 24));

    // With -n, the values are written as the numbers given rather than read as display text. Both
    // an IPTC and an XMP headline are written so that the headline view's choice between them can
    // be seen.
    const std::string command =
        "exiftool -q -overwrite_original -n"
        " -Make=Canon '-Model=Canon EOS 5D' -IFD0:Orientation=6 -ExposureTime=0.005"
        " -FNumber=2.8 -ExposureCompensation=-0.6666667 -ISO=200 -ExifIFD:Flash=16"
        " -ExposureProgram=3 -MeteringMode=5 -FocalLength=18.5 -WhiteBalance=0 -ColorSpace=1"
        " '-DateTimeOriginal=2013:05:17 10:20:30' -ExifImageWidth=5616 -ExifImageHeight=3744"
        " -IFD0:Artist=Ann"
        " -GPSLatitudeRef=N -GPSLongitudeRef=E -GPSAltitude=35.05 -GPSAltitudeRef=0"
        " '-IPTC:Headline=Quay at dusk' '-IPTC:Caption-Abstract=Boats on the river'"
        " -IPTC:Keywords=sea -IPTC:Keywords=sun -IPTC:City=Paris -IPTC:Province-State=IDF"
        " -IPTC:Country-PrimaryLocationName=France -IPTC:Sub-location=Louvre"
        " '-XMP-photoshop:Headline=Quay at dusk (XMP)' " +
        path;
    ASSERT_EQ(std::system(command.c_str()), 0);
    // exiv2 writes the exact rationals of the position.
    const std::string position = "exiv2 -M'set Exif.GPSInfo.GPSLatitude 48/1 51/1 24/1'"
                                 " -M'set Exif.GPSInfo.GPSLongitude 2/1 21/1 3/1' " +
                                 path;
    ASSERT_EQ(std::system(position.c_str()), 0);

    // The XMP toolkit is needed only while read_metadata runs; the views after it work on the tag
    // list alone.
    ASSERT_TRUE(meta::xmp_initialize());
    meta::tag_list tags;
    meta::read_metadata(path, tags);
    meta::xmp_terminate();
    ASSERT_FALSE(tags.empty());

    std::string dimensions, exposure, bias, iso, flash, program, metering, focal, wb, cospace,
        orientation, original, digitized, unused, make, model, artist, software;
    // The expectations trace the formatting: an ExposureTime of 0.005 shows as 1/200s, a bias of
    // -0.6666667 rounds to -0.7 EV, a FocalLength of 18.5 shows as 18mm, and the date is reordered
    // to day, month, year.
    meta::get_exif_summary(tags, path, dimensions, exposure, bias, iso, flash, program, metering,
                           focal, wb, cospace, orientation, original, digitized, unused, make,
                           model, artist, software);
    EXPECT_EQ(dimensions, "5616 x 3744");
    EXPECT_EQ(exposure, "1/200s at f/2.8");
    EXPECT_EQ(bias, "-0.7 EV");
    EXPECT_EQ(iso, "ISO200");
    EXPECT_EQ(flash, "Off, Did not fire");
    EXPECT_EQ(program, "Aperture-priority AE");
    EXPECT_EQ(metering, "Multi-segment");
    EXPECT_EQ(focal, "18mm");
    EXPECT_EQ(wb, "Auto");
    EXPECT_EQ(cospace, "sRGB");
    EXPECT_EQ(orientation, "Rotate 90 CW");
    EXPECT_EQ(original, "17/05/2013 10:20:30");
    EXPECT_EQ(make + " / " + model, "Canon / Canon EOS 5D");
    EXPECT_EQ(artist, "Ann");

    std::string alt_ref, alt, lat_ref, lat, lon_ref, lon, datum;
    meta::get_gps_display(tags, alt_ref, alt, lat_ref, lat, lon_ref, lon, datum);
    // The exiv2 rationals 48/1 51/1 24/1 come out as degrees, minutes and seconds, with the N
    // reference after them.
    EXPECT_EQ(lat, "48\xC2\xB0" "51'24\"N");
    EXPECT_EQ(lon, "2\xC2\xB0" "21'3\"E");
    EXPECT_EQ(alt, "35.05");

    std::string headline, description, keywords, subject, writer;
    meta::get_iptc_content(tags, headline, description, keywords, subject, writer);
    // The XMP headline wins over the IPTC one, while the caption comes from IPTC and the two
    // keywords are joined with a comma and a space.
    EXPECT_EQ(headline, "Quay at dusk (XMP)");
    EXPECT_EQ(description, "Boats on the river");
    EXPECT_EQ(keywords, "sea, sun");

    std::string date, genre, scene, location, city, state, country, code;
    meta::get_iptc_image(tags, date, genre, scene, location, city, state, country, code);
    // The IPTC Sub-location, City, Province-State and Country values come out in location, city,
    // state and country.
    EXPECT_EQ(location + "|" + city + "|" + state + "|" + country, "Louvre|Paris|IDF|France");

    // captured starts at 0, so the format check shows that get_capture_date filled it in.
    osb::date_time captured(0);
    EXPECT_TRUE(meta::get_capture_date(tags, captured));
    EXPECT_EQ(captured.format("%d/%m/%Y %H:%M:%S"), "17/05/2013 10:20:30");
}

}  // namespace
