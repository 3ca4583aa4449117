// The capture-date and GPS views over hand-built tag lists.
#include "metadata/display/gps_views.h"

#include <gtest/gtest.h>

#include "fixtures.h"

namespace {

using meta::tag_list;

// The sign that follows the degrees in the display texts, used to build expected strings.
const std::string deg = "\xC2\xB0";

// get_capture_date returns false and leaves the output alone for an empty list. It prefers
// DateTimeOriginal over DateTime whatever their order, and for an all-zero date it returns true
// with an invalid date.
TEST(CaptureDateView, OriginalElseDateTime)
{
    osb::date_time out(42);
    EXPECT_FALSE(meta::get_capture_date({}, out));
    EXPECT_EQ(out.value(), 42);

    const osb::date_time expected = osb::date_time::parse("2013:05:17 10:20:30", "%04d:%02d:%02d %02d:%02d:%02d");
    ASSERT_TRUE(expected.is_valid());
    EXPECT_TRUE(meta::get_capture_date(test::tags_of({{"exif", "DateTime", "2013:05:17 10:20:30"}}), out));
    EXPECT_EQ(out, expected);
    EXPECT_TRUE(meta::get_capture_date(test::tags_of({{"exif", "DateTime", "2001:01:01 00:00:00"},
                                             {"exif", "DateTimeOriginal", "2013:05:17 10:20:30"}}),
                                       out));
    EXPECT_EQ(out, expected);
    EXPECT_TRUE(meta::get_capture_date(test::tags_of({{"exif", "DateTimeOriginal", "0000:00:00 00:00:00"}}), out));
    EXPECT_FALSE(out.is_valid());
}

// A missing or lowercase latitude reference gives south, and the longitude defaults to east. An
// Exif-group value is preferred over the GPS group's, while the reference is still read from the
// GPS group. An XMP value's trailing letter sets the hemisphere unless an XMP reference is
// present, and its fractional minutes become seconds: 51.495 minutes is 51 minutes 29.70 seconds.
TEST(GpsPosition, HemispheresFromReferencesLettersAndDefaults)
{
    struct row {
        tag_list tags;
        bool found;
        const char* latitude;   // to_string("")
        const char* longitude;
    } rows[] = {
        {test::tags_of({{"gps", "GPSLatitudeRef", "N"}, {"gps", "GPSLatitude", "48,51,24"},
               {"gps", "GPSLongitudeRef", "E"}, {"gps", "GPSLongitude", "2,21,3"}}),
         true, "48°51'24\"N", "2°21'3\"E"},
        // No reference: south and east.
        {test::tags_of({{"gps", "GPSLatitude", "48,51,24"}, {"gps", "GPSLongitude", "2,21,3"}}), true,
         "48°51'24\"S", "2°21'3\"E"},
        {test::tags_of({{"gps", "GPSLatitudeRef", "n"}, {"gps", "GPSLatitude", "48,51,24"},
               {"gps", "GPSLongitudeRef", "W"}, {"gps", "GPSLongitude", "2,21,3"}}),
         true, "48°51'24\"S", "2°21'3\"W"},
        // The Exif group's value with the GPS group's reference.
        {test::tags_of({{"exif", "GPSLatitude", "10,0,0"}, {"gps", "GPSLatitude", "20,0,0"},
               {"gps", "GPSLatitudeRef", "N"}}),
         true, "10°0'0\"N", "0°0'0\"E"},
        // XMP values carry their hemisphere letter and fractional minutes.
        {test::tags_of({{"xmp", "exif:GPSLatitude", "48,51.495N"}, {"xmp", "exif:GPSLongitude", "2,17.5W"}}),
         true, "48°51'29.70\"N", "2°17'30\"W"},
        {test::tags_of({{"xmp", "exif:GPSLatitude", "48,51.4S"}, {"xmp", "exif:GPSLatitudeRef", "N"}}), true,
         "48°51'24\"N", "0°0'0\"E"},
        // Fractional degrees carry into minutes and seconds.
        {test::tags_of({{"gps", "GPSLatitude", "48.5,0,0"}, {"gps", "GPSLatitudeRef", "N"}}), true,
         "48°30'0\"N", "0°0'0\"E"},
        // A zero denominator left the value empty: no position.
        {test::tags_of({{"gps", "GPSLatitude", ""}, {"gps", "GPSLatitudeRef", "N"}}), false, "0°0'0\"N",
         "0°0'0\"E"},
        {test::tags_of({}), false, "0°0'0\"N", "0°0'0\"E"},
    };
    for (const row& r : rows) {
        osb::latitude la;
        osb::longitude lo;
        // Seeded to -1, which would print as 1 degree south: every row's text shows that the
        // latitude was rewritten, to zero north on the rows that find none.
        la.set_decimal(-1);
        EXPECT_EQ(meta::get_gps_latitude(r.tags, la), r.found) << r.latitude;
        // The longitude's text is compared below.
        (void)meta::get_gps_longitude(r.tags, lo);
        EXPECT_EQ(la.to_string(""), r.latitude);
        EXPECT_EQ(lo.to_string(""), r.longitude);
    }

    osb::latitude kept;
    kept.set_decimal(12.5);
    // A value in the "<2>[...]" form counts as found yet leaves the latitude as it was.
    EXPECT_TRUE(meta::get_gps_latitude(test::tags_of({{"gps", "GPSLatitude", "<2>[1,2,3, 4,5,6]"}}), kept));
    EXPECT_DOUBLE_EQ(kept.decimal(), 12.5);
}

// Altitude is read as a rational or a decimal, so 617/5 and 123.4 both give 123.4 metres. A zero
// denominator, an empty value or no tag returns false and sets 0. A "<2>[...]" value returns true
// and leaves the prior value, here 7.
TEST(GpsPosition, AltitudeAsRationalOrDecimal)
{
    struct row {
        tag_list tags;
        bool found;
        float metres;
    } rows[] = {
        {test::tags_of({{"gps", "GPSAltitude", "1234/10"}}), true, 123.4f},
        {test::tags_of({{"xmp", "exif:GPSAltitude", "617/5"}}), true, 123.4f},
        {test::tags_of({{"xmp", "exif:GPSAltitude", "123.4"}}), true, 123.4f},
        {test::tags_of({{"gps", "GPSAltitude", "1234/0"}}), false, 0},
        {test::tags_of({{"gps", "GPSAltitude", ""}}), false, 0},
        {test::tags_of({}), false, 0},
        {test::tags_of({{"gps", "GPSAltitude", "<2>[1/1, 2/1]"}}), true, 7},
    };
    for (const row& r : rows) {
        float metres = 7;
        EXPECT_EQ(meta::get_gps_altitude(r.tags, metres), r.found);
        EXPECT_FLOAT_EQ(metres, r.metres);
    }
}

// Each text starts as "-" so the test can tell which ones get_gps_display writes.
struct display {
    std::string alt_ref = "-", alt = "-", lat_ref = "-", lat = "-", lon_ref = "-", lon = "-",
                datum = "-";
    void read(const tag_list& tags)
    {
        meta::get_gps_display(tags, alt_ref, alt, lat_ref, lat, lon_ref, lon, datum);
    }
};

TEST(GpsDisplay, TextsOfTheExifRecord)
{
    display d;
    d.read(test::tags_of({{"gps", "GPSLatitudeRef", "N"}, {"gps", "GPSLatitude", "48,51,24"},
                 {"gps", "GPSLongitudeRef", "E"}, {"gps", "GPSLongitude", "2,21,3"},
                 {"gps", "GPSAltitudeRef", "0"}, {"gps", "GPSAltitude", "3505/100"},
                 {"gps", "GPSMapDatum", "WGS-84"}}));
    EXPECT_EQ(d.lat, "48" + deg + "51'24\"N");
    EXPECT_EQ(d.lon, "2" + deg + "21'3\"E");
    EXPECT_EQ(d.alt, "35.05");
    // The references are copied raw: N, E and the altitude reference 0.
    EXPECT_EQ(d.lat_ref + d.lon_ref + d.alt_ref, "NE0");
    EXPECT_EQ(d.datum, "WGS-84");

    // No GPS tags: the position is 0/0, so the texts keep what they held; the altitude is 0.
    display none;
    none.read({});
    EXPECT_EQ(none.lat + none.lon + none.lat_ref + none.datum, "----");
    EXPECT_EQ(none.alt, "0");

    // A mixed latitude: every position text stays raw.
    display mixed;
    mixed.read(test::tags_of({{"gps", "GPSLatitude", "<2>[48,51,24, 40,0,0]"},
                     {"gps", "GPSLongitude", "2,21,3"},
                     {"gps", "GPSAltitude", "<2>[10/1, 20/1]"}}));
    EXPECT_EQ(mixed.lat, "<2>[48,51,24, 40,0,0]");
    EXPECT_EQ(mixed.lon, "2,21,3");
    EXPECT_EQ(mixed.alt, "<2>[10/1, 20/1]");

    // A plain latitude with a mixed longitude and altitude: those two stay raw.
    display half;
    half.read(test::tags_of({{"gps", "GPSLatitudeRef", "N"}, {"gps", "GPSLatitude", "48,51,24"},
                    {"gps", "GPSLongitude", "<2>[2,21,3, 3,0,0]"},
                    {"gps", "GPSAltitude", "<2>[10/1, 20/1]"}}));
    EXPECT_EQ(half.lat, "48" + deg + "51'24\"N");
    EXPECT_EQ(half.lon, "<2>[2,21,3, 3,0,0]");
    EXPECT_EQ(half.alt, "<2>[10/1, 20/1]");

    // XMP only.
    display xmp;
    xmp.read(test::tags_of({{"xmp", "exif:GPSLatitude", "48,51.4N"}, {"xmp", "exif:GPSLongitude", "2,21.05W"},
                   {"xmp", "exif:GPSAltitude", "617/5"}, {"xmp", "exif:GPSMapDatum", "WGS-84"}}));
    EXPECT_EQ(xmp.lat, "48" + deg + "51'24\"N");
    EXPECT_EQ(xmp.lon, "2" + deg + "21'3\"W");
    EXPECT_EQ(xmp.alt, "123.4");
    EXPECT_EQ(xmp.datum, "WGS-84");
    // No GPS-group reference exists, so lat_ref keeps its "-", while the XMP hemisphere letter
    // shows up only in the position text.
    EXPECT_EQ(xmp.lat_ref, "-");
}

// get_gps_fields copies raw values into 24 outputs, taking them from the GPS group only. GPSSpeed
// sits in the Exif group here, so f[7], where the test expects it, keeps "-".
TEST(GpsFields, RawValuesOfTheGpsGroupOnly)
{
    const tag_list tags = test::tags_of({{"gps", "GPSVersionID", "2.3.0.0"},
                                {"gps", "GPSTimeStamp", "9,5,3"},
                                {"exif", "GPSSpeed", "12/1"},
                                {"gps", "GPSDifferential", "1"}});
    // Filled with "-" so that slots which receive nothing are visible.
    std::string f[24];
    for (auto& s : f)
        s.assign(1, '-');
    meta::get_gps_fields(tags, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9],
                         f[10], f[11], f[12], f[13], f[14], f[15], f[16], f[17], f[18], f[19],
                         f[20], f[21], f[22], f[23]);
    EXPECT_EQ(f[0], "2.3.0.0");
    EXPECT_EQ(f[1], "9,5,3");
    EXPECT_EQ(f[7], "-");
    EXPECT_EQ(f[23], "1");
}

// set_gps_position_tags adds reference and value tags for latitude and longitude, plus altitude
// when it is not zero, each only if the tag is absent. The longitude here is west, yet the
// existing reference E stays. Seconds are written with two decimals and the altitude with four.
TEST(GpsTags, PositionBecomesTagsAndReadsBack)
{
    osb::latitude la;
    la.set_dms(48, 51, 29.7, osb::hemisphere::north);
    osb::longitude lo;
    lo.set_dms(2, 17, 40, osb::hemisphere::west);
    tag_list tags = test::tags_of({{"gps", "GPSLongitudeRef", "E"}});  // kept: add never overwrites
    meta::set_gps_position_tags(tags, la, lo, 35.5f);
    const auto value = [&](const char* key) {
        const meta::tag* t = meta::find_tag(tags, "gps", key);
        return t ? t->value : std::string("none");
    };
    EXPECT_EQ(value("GPSLatitudeRef"), "N");
    EXPECT_EQ(value("GPSLatitude"), "48,51,29.70");
    EXPECT_EQ(value("GPSLongitudeRef"), "E");
    EXPECT_EQ(value("GPSLongitude"), "2,17,40.00");
    EXPECT_EQ(value("GPSAltitude"), "35.5000");
    // The first tag the call adds lands at tags[1], after the existing reference, and its two
    // flags must sum to 2.
    EXPECT_EQ(tags[1].first_flag + tags[1].second_flag, 2);

    float metres = 0;
    // The written altitude reads back through get_gps_altitude as 35.5 metres.
    EXPECT_TRUE(meta::get_gps_altitude(tags, metres));
    EXPECT_FLOAT_EQ(metres, 35.5f);

    tag_list no_altitude;
    // Altitude 0 adds no altitude tag, leaving four tags: a reference and a value for each
    // coordinate.
    meta::set_gps_position_tags(no_altitude, la, lo, 0);
    EXPECT_EQ(no_altitude.size(), 4u);
}

}  // namespace
