// Display texts of the Exif, TIFF, GPS, IPTC and XMP formatters and the dispatch of a tag's
// display value; exiftool serves as the outside oracle for the enumerated names.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "metadata/display/exif_display.h"
#include "metadata/display/iptc_xmp_display.h"
#include "metadata/display/tiff_gps_display.h"
#include "metadata/tag.h"

namespace {

struct row {
    const char* key;
    const char* value;
    const char* text;
};

// The Exif formatter names enumerated codes and prints rationals with a precision that depends on
// the key. It returns the raw value for unknown codes, zero denominators and text it cannot parse.
// For example 28/10 gives f/2.8 but 4/1 gives f/4, and 185/10 (18.5) gives 18mm. An exposure time
// is reduced only when the numerator divides the denominator, so 10/2500 becomes 1/250 while 3/10
// and 30/1 stay as written. Colon-form dates become day/month/year, and an all-zero or empty date
// gives empty text.
TEST(ExifDisplay, NamesNumbersAndDates)
{
    const row rows[] = {
        {"Flash", "16", "Off, Did not fire"},
        {"Flash", "2", "2"},
        {"Flash", "77", "On, Red-eye reduction, Return not detected"},
        {"MeteringMode", "05", "05"},  // compared as text
        {"MeteringMode", "255", "Other"},
        {"ExposureProgram", "3", "Aperture-priority AE"},
        {"Orientation", "6", "Rotate 90 CW"},
        {"Orientation", "9", "9"},
        {"FocalPlaneResolutionUnit", "5", "\xC2\xB5"},
        {"Contrast", "2", "High"},
        {"Saturation", "1", "Low"},
        {"LightSource", "24", "ISO Studio Tungsten"},
        {"Compression", "34712", "JPEG 2000"},
        {"ExposureBiasValue", "-1/3", "-0.3 ev"},
        {"ExposureBiasValue", "0/1", "0 ev"},
        {"XResolution", "72/1", "72"},
        {"BrightnessValue", "-27/10", "-2.70"},
        {"ApertureValue", "497/100", "4.970000"},
        {"FocalPlaneXResolution", "4000/3", "1333.333"},
        {"DigitalZoomRatio", "0/0", "0/0"},
        {"ISOSpeedRatings", "400", "ISO 400"},
        {"FNumber", "28/10", "f/2.8"},
        {"FNumber", "4/1", "f/4"},
        {"FNumber", "0/0", "0/0"},  // a lens without data
        {"FocalLength", "185/10", "18mm"},
        {"FocalLength", "0/0", "0/0"},
        {"FocalLength", "abc", "abc"},
        {"ExposureTime", "1/250", "1/250 sec"},
        {"ExposureTime", "10/2500", "1/250 sec"},
        {"ExposureTime", "500/1000000", "1/2000 sec"},
        {"ExposureTime", "3/10", "3/10 sec"},
        {"ExposureTime", "30/1", "30/1 sec"},
        {"ExposureTime", "1/1", "1/1 sec"},
        {"ExposureTime", "0/1", "0/1 sec"},
        {"ExposureTime", "0/1000000", "0/1000000"},  // no division by a zero count
        {"ExposureTime", "1/0", "1/0"},
        {"ExposureTime", "-1/-2147483648", "1/2147483648 sec"},  // no overflow
        {"DateTimeOriginal", "2013:05:17 10:20:30", "17/05/2013 10:20:30"},
        {"DateTimeDigitized", "0000:00:00 00:00:00", ""},
        {"DateTime", "", ""},
        {"Make", "Canon", "Canon"},
        {"flash", "16", "16"},  // keys are compared exactly
    };
    // EXPECT rather than ASSERT, so every row is checked even after a mismatch.
    for (const row& r : rows)
        EXPECT_EQ(meta::format_exif_value(r.key, r.value), r.text) << r.key << " " << r.value;
    // The orientation lookup is also called on its own: code 8 gives its name and an empty code
    // gives empty text.
    EXPECT_EQ(meta::exif_orientation_text("8"), "Rotate 270 CW");
    EXPECT_EQ(meta::exif_orientation_text(""), "");
}

// The TIFF formatter gives the same names as the Exif one for compression and orientation, but
// keeps lists of its own elsewhere: PhotometricInterpretation 7 and ResolutionUnit 4 come back
// raw.
TEST(TiffDisplay, SharedTablesAndOwnRules)
{
    const row rows[] = {
        {"Compression", "7", "JPEG"},
        {"Orientation", "3", "Rotate 180"},
        {"ResolutionUnit", "2", "inches"},
        {"ResolutionUnit", "4", "4"},  // the focal-plane unit "mm" is not a TIFF unit
        {"XResolution", "300/1", "300"},
        {"YResolution", "1/0", "1/0"},
        {"PhotometricInterpretation", "7", "7"},
        {"PhotometricInterpretation", "32845", "LOG LUV"},
        {"PlanarConfiguration", "2", "Separate"},
        {"DateTime", "2013:05:17 10:20:30", "17/05/2013 10:20:30"},
        {"Artist", "Ann", "Ann"},
    };
    for (const row& r : rows)
        EXPECT_EQ(meta::format_tiff_value(r.key, r.value), r.text) << r.key << " " << r.value;
}

// The GPS formatter matches reference letters exactly, so lowercase n is echoed. A "d,m,s"
// coordinate loses its sign and carries fractions down: 48.5 degrees becomes 48 degrees 30
// minutes, and 17.5 minutes becomes 17 minutes 30 seconds. A value of 59.999 seconds rounds to
// 60.00, which carries into 52 minutes. Whole seconds print without decimals (40) and fractional
// ones with two (29.70). Each rational key has its own precision, as 123.40m and 1.50000 show.
TEST(GpsValueDisplay, ReferencesNumbersAndCoordinates)
{
    const row rows[] = {
        {"GPSLatitudeRef", "N", "North"},
        {"GPSLatitudeRef", "n", "n"},
        {"GPSLongitudeRef", "W", "West"},
        {"GPSAltitudeRef", "1", "Below Sea Level"},
        {"GPSLatitude", "48,51,29.7", "48\xC2\xB0 51' 29.70\""},
        {"GPSLongitude", "2,17,40", "2\xC2\xB0 17' 40\""},
        {"GPSLatitude", "-33,52,4", "33\xC2\xB0 52' 4\""},  // the sign is the reference's job
        // Fractions of degrees and minutes are carried into minutes and seconds.
        {"GPSLatitude", "48.5,0,0", "48\xC2\xB0 30' 0\""},
        {"GPSLongitude", "2,17.5,0", "2\xC2\xB0 17' 30\""},
        {"GPSLatitude", "48,51,59.999", "48\xC2\xB0 52' 0.00\""},
        {"GPSLatitude", "", ""},  // a zero denominator leaves the reader's value empty
        {"GPSLatitude", "x", "x"},
        {"GPSAltitude", "1234/10", "123.40m"},
        {"GPSAltitude", "1234/0", "1234/0"},
        {"GPSTimeStamp", "9,5,3", "9:5:3"},
        {"GPSSpeed", "12/1", "12"},
        {"GPSDOP", "15/10", "1.50000"},
        {"GPSTrack", "0/0", "0/0"},
        {"GPSImgDirection", "1801/10", "180.10"},
        {"GPSMeasureMode", "3", "3D Measurement"},
        {"GPSDestDistanceRef", "N", "Nautical Miles"},
        {"GPSDifferential", "1", "Corrected"},
        {"GPSDestLatitude", "48,51,29.7", "48,51,29.7"},
        {"GPSMapDatum", "WGS-84", "WGS-84"},
    };
    for (const row& r : rows)
        EXPECT_EQ(meta::format_gps_value(r.key, r.value), r.text) << r.key << " " << r.value;
}

// IPTC reformats only the Date Created key, from YYYYMMDD to day/month/year. XMP date keys accept
// ISO or colon form and fill missing parts with the start of the period, so 2013 becomes
// 01/01/2013 00:00:00. The clock time is shown as written, without applying the +02:00 offset, and
// text that does not parse gives empty output. DICOM keys keep only the date.
TEST(IptcXmpDisplay, OnlyDatesAreReformatted)
{
    EXPECT_EQ(meta::format_iptc_value("Date Created", "20130517"), "17/05/2013");
    EXPECT_EQ(meta::format_iptc_value("Headline", "20130517"), "20130517");
    const row rows[] = {
        {"xmp:CreateDate", "2013-05-17T10:20:30+02:00", "17/05/2013 10:20:30"},
        {"photoshop:DateCreated", "2013-05-17", "17/05/2013 00:00:00"},
        {"xmp:ModifyDate", "2013:05:17 10:20:30", "17/05/2013 10:20:30"},
        {"dc:date", "2013", "01/01/2013 00:00:00"},
        {"tiff:DateTime", "2013-05-17T10:20", "17/05/2013 10:20:00"},
        {"xmp:MetadataDate", "garbage", ""},
        {"DICOM:PatientDOB", "1970-01-02", "02/01/1970"},
        {"DICOM:SeriesDateTime", "1999-12-31T23:59:59Z", "31/12/1999"},
        {"exif:GPSLatitude", "48,51.495N", "48,51.495N"},
        {"xmp:Rating", "4", "4"},
    };
    for (const row& r : rows)
        EXPECT_EQ(meta::format_xmp_value(r.key, r.value), r.text) << r.key << " " << r.value;
}

// display_value picks the formatter by the tag's group. Groups other than exif, tiff, gps, iptc
// and xmp return the raw value, and so do values written as "<2>[...]", even when the key has a
// list of names.
TEST(TagDisplay, GroupChoosesTheFormatterAndMixedValuesPass)
{
    struct grow {
        const char* group;
        const char* key;
        const char* value;
        const char* text;
    } rows[] = {
        {"exif", "Flash", "16", "Off, Did not fire"},
        {"exif", "ExposureTime", "<2>[1/60, 1/125]", "<2>[1/60, 1/125]"},
        {"exif", "Flash", "<2>[Red, Blue]", "<2>[Red, Blue]"},
        {"tiff", "Orientation", "6", "Rotate 90 CW"},
        {"gps", "GPSLatitudeRef", "S", "South"},
        {"iptc", "Date Created", "20130517", "17/05/2013"},
        {"xmp", "xmp:CreateDate", "2013-05-17", "17/05/2013 00:00:00"},
        {"system", "Orientation", "6", "6"},
        {"other", "Flash", "16", "16"},
    };
    for (const grow& r : rows) {
        // Built from group, key and value, with the two remaining fields left empty.
        meta::tag t(r.group, r.key, r.value, "", "");
        EXPECT_EQ(t.display_value(), r.text) << r.group << " " << r.key;
    }

    // find_tag_display returns null and leaves the output text untouched when the group and key
    // are absent. On a match it returns a pointer to the tag inside the list and writes that tag's
    // display text.
    meta::tag_list tags;
    meta::add_tag(tags, "37385", "exif", "Flash", "16", "SHORT", 0, 0);
    // Seeded so the miss below can show that the text is left unchanged.
    std::string out = "kept";
    EXPECT_EQ(meta::find_tag_display(tags, "exif", "Orientation", out), nullptr);
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(meta::find_tag_display(tags, "exif", "Flash", out), &tags[0]);
    EXPECT_EQ(out, "Off, Did not fire");
}

// ---- exiftool as the oracle of the enumerated names ----

using test::temp_dir;

using test::run_command;

// The exiftool tag (with its group for writing), our group, our key, and the codes whose
// names the two agree on.
struct oracle_tag {
    // exiftool's name for writing, optionally prefixed by a group and a colon; with the prefix
    // stripped it is also the name looked up in exiftool's printout.
    const char* write_name;
    // Our group, which picks the formatter that display_value uses.
    const char* group;
    const char* key;
    std::vector<const char*> codes;
};

// Writes every code with exiftool into the file of its round, then reads the names exiftool prints
// for all files in a single run. Each name is compared with our display_value for the same group,
// key and code. The test is skipped when exiftool is not installed.
TEST(DisplayOracle, EnumeratedNamesAgreeWithExiftool)
{
    if (std::system("exiftool -ver >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "exiftool is not installed";
    const std::vector<oracle_tag> tags = {
        {"IFD0:Orientation", "exif", "Orientation", {"1", "2", "3", "4", "5", "6", "7", "8"}},
        {"ExifIFD:Flash", "exif", "Flash",
         {"0",  "1",  "5",  "7",  "8",  "9",  "13", "15", "16", "20", "24", "25", "29", "31",
          "32", "48", "65", "69", "71", "73", "77", "79", "80", "88", "89", "95"}},
        {"ExposureProgram", "exif", "ExposureProgram",
         {"1", "2", "3", "4", "5", "6", "7", "8", "9"}},
        {"MeteringMode", "exif", "MeteringMode", {"0", "1", "2", "3", "4", "5", "6", "255"}},
        {"ExposureMode", "exif", "ExposureMode", {"0", "1", "2"}},
        {"WhiteBalance", "exif", "WhiteBalance", {"0", "1"}},
        {"SceneCaptureType", "exif", "SceneCaptureType", {"0", "1", "2", "3"}},
        {"ColorSpace", "exif", "ColorSpace", {"1", "2", "65535"}},
        {"SensingMethod", "exif", "SensingMethod", {"2", "3", "4", "5", "7", "8"}},
        {"GainControl", "exif", "GainControl", {"0", "1", "2", "3", "4"}},
        {"Contrast", "exif", "Contrast", {"0", "1", "2"}},
        {"Saturation", "exif", "Saturation", {"0", "1", "2"}},
        {"Sharpness", "exif", "Sharpness", {"0", "1", "2"}},
        {"SubjectDistanceRange", "exif", "SubjectDistanceRange", {"0", "1", "2", "3"}},
        {"LightSource", "exif", "LightSource",
         {"0",  "1",  "2",  "4",  "9",  "10", "11", "12", "13", "14", "15",
          "16", "17", "18", "19", "20", "21", "22", "23", "24", "255"}},
        {"CustomRendered", "exif", "CustomRendered", {"0", "1"}},
        {"IFD0:YCbCrPositioning", "exif", "YCbCrPositioning", {"1", "2"}},
        {"IFD0:ResolutionUnit", "exif", "ResolutionUnit", {"1", "2", "3"}},
        {"FocalPlaneResolutionUnit", "exif", "FocalPlaneResolutionUnit", {"1", "2", "3", "4"}},
        {"IFD0:Compression", "tiff", "Compression", {"1", "2", "3", "4", "5", "6", "7", "8"}},
        {"IFD0:PhotometricInterpretation", "tiff", "PhotometricInterpretation", {"2", "6"}},
        {"GPSLatitudeRef", "gps", "GPSLatitudeRef", {"N", "S"}},
        {"GPSLongitudeRef", "gps", "GPSLongitudeRef", {"E", "W"}},
        {"GPSAltitudeRef", "gps", "GPSAltitudeRef", {"0", "1"}},
        {"GPSStatus", "gps", "GPSStatus", {"A", "V"}},
        {"GPSSpeedRef", "gps", "GPSSpeedRef", {"K", "M", "N"}},
        {"GPSTrackRef", "gps", "GPSTrackRef", {"M", "T"}},
        {"GPSImgDirectionRef", "gps", "GPSImgDirectionRef", {"M", "T"}},
        {"GPSDestBearingRef", "gps", "GPSDestBearingRef", {"M", "T"}},
        {"GPSDestDistanceRef", "gps", "GPSDestDistanceRef", {"K", "M", "N"}},
    };

    // One EXIF file per round; round i writes the i-th code of every tag that has one.
    temp_dir dir;
    ASSERT_FALSE(dir.path().empty());
    // One round per code of the longest list, Flash with 26 codes; shorter lists drop out of later
    // rounds, so every code is written exactly once.
    std::size_t rounds = 0;
    for (const oracle_tag& t : tags)
        rounds = std::max(rounds, t.codes.size());
    // An args file with one argument per line, read through exiftool's -@ option, so all rounds
    // run in one process.
    std::ofstream args(dir.path() + "/args");
    for (std::size_t i = 0; i < rounds; ++i) {
        // -n writes the codes as numbers rather than names, and -o creates a new file named after
        // the round number, which the reader below takes back from the file stem.
        args << "-n\n-o\n" << dir.path() << "/" << i << ".exif\n";
        for (const oracle_tag& t : tags)
            if (i < t.codes.size())
                args << "-" << t.write_name << "=" << t.codes[i] << "\n";
        // -execute ends one round's command, so the options above apply to that round only.
        args << "-execute\n";
    }
    args.close();
    // The output is not checked here: a failed write leaves names missing, and their comparisons
    // below fail.
    run_command("exiftool -q -@ " + dir.path() + "/args 2>&1");

    // One exiftool run prints every file after a "======== path" line; "-s -s" prints
    // "[group] Name: text" lines.
    std::istringstream lines(run_command("exiftool -s -s -G1 " + dir.path() + "/*.exif"));
    // shown[round][name] holds exiftool's printed text for that name in that round's file.
    std::map<std::size_t, std::map<std::string, std::string>> shown;  // by round
    std::size_t round = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("======== ", 0) == 0) {
            // Skips the 9-character header prefix; the stem of ".../12.exif" is "12", the round
            // number.
            const std::string file = std::filesystem::path(line.substr(9)).stem().string();
            round = std::stoul(file);
            continue;
        }
        // In a line such as "[ExifIFD] Flash : Off, Did not fire" the name lies between "] " and
        // the first ": " after it; lines without both are skipped.
        const auto close = line.find("] ");
        const auto colon = line.find(": ", close);
        if (close == std::string::npos || colon == std::string::npos)
            continue;
        std::string name = line.substr(close + 2, colon - close - 2);
        // Trims the spaces that pad the name before the colon; a name made only of spaces becomes
        // empty.
        name.erase(name.find_last_not_of(' ') + 1);
        // A later line with the same name in the same file replaces an earlier one.
        shown[round][name] = line.substr(colon + 2);
    }
    std::size_t compared = 0;
    for (std::size_t i = 0; i < rounds; ++i) {
        for (const oracle_tag& t : tags) {
            if (i >= t.codes.size())
                continue;
            std::string name = t.write_name;
            // Drops a group prefix, so "IFD0:Orientation" becomes "Orientation"; a name without a
            // colon stays whole because npos selects position 0.
            name = name.substr(name.find(':') == std::string::npos ? 0 : name.find(':') + 1);
            meta::tag ours(t.group, t.key, t.codes[i], "", "");
            // operator[] inserts an empty text for a name exiftool did not print, so that case
            // fails unless our text is empty too.
            EXPECT_EQ(ours.display_value(), shown[i][name]) << t.key << " " << t.codes[i];
            ++compared;
        }
    }
    // The table holds 149 codes and each is counted whether or not it matches, so this bound
    // catches rows removed from the table rather than failed comparisons.
    EXPECT_GT(compared, 140u);
}

}  // namespace
