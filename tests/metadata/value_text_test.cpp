#include "metadata/display/value_text.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <array>
#include <cstdlib>
#include <ctime>

#include "metadata/number_scan.h"

namespace {

TEST(NumberScan, ReadsLikeScanfInTheCLocale)
{
    struct row {
        const char* text;
        const char* layout;
        int count;
        std::array<double, 3> values;
    } rows[] = {
        {"28/10", "%d/%d", 2, {28, 10}},
        {" -1 / 3", "%d/%d", 1, {-1}},  // no blank in the layout before "/"
        {"-1/ +3", "%d/%d", 2, {-1, 3}},
        {"72", "%d/%d", 1, {72}},
        {"abc", "%d/%d", 0, {}},
        {"2147483648/1", "%d/%d", 0, {}},  // beyond int: not read
        {"-2147483648/1", "%d/%d", 2, {-2147483648.0, 1}},
        {"9,5,30.5", "%d,%d,%d", 3, {9, 5, 30}},
        {"48,51,29.7", "%d,%d,%f", 3, {48, 51, 29.7}},
        {"48,51.495N", "%f,%f,%f", 2, {48, 51.495}},
        {"1e2,.5,-.25", "%f,%f,%f", 3, {100, 0.5, -0.25}},
        {"20130517", "%04d%02d%02d", 3, {2013, 5, 17}},
        {"2013:05:17", "%04d:%02d:%02d", 3, {2013, 5, 17}},
        {"-123", "%02d", 1, {-1}},  // the width counts the sign
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.text) + " with " + r.layout);
        std::array<double, 3> v{};
        ASSERT_EQ(meta::scan_numbers(r.text, r.layout, v), r.count);
        for (int i = 0; i < r.count; ++i)
            EXPECT_DOUBLE_EQ(v[static_cast<std::size_t>(i)], r.values[static_cast<std::size_t>(i)]);
    }
}

TEST(FormatRational, DecimalsUnitsAndUnreadableValues)
{
    struct row {
        const char* value;
        int decimals;
        const char* unit;
        const char* text;
    } rows[] = {
        {"5/2", 2, "", "2.50"},
        {"4/2", 2, "", "2"},
        {"0/5", 2, "", "0"},
        {"-1/3", 1, "", "-0.3"},
        {"5/2", 1, " ev", "2.5 ev"},
        {"0/1", 1, " ev", "0 ev"},
        {"72/1", 2, "", "72"},
        {"1/3", 6, "", "0.333333"},
        {"497/100", 6, "", "4.970000"},
        {"-2147483648/-1", 2, "", "2147483648"},
        {"abc", 2, " ev", "abc"},
        // No division by zero, and no invented denominator: the value as it stands.
        {"0/0", 2, "", "0/0"},
        {"5/0", 1, " ev", "5/0"},
        {"72", 2, "", "72"},
    };
    for (const row& r : rows)
        EXPECT_EQ(meta::format_rational(r.value, r.decimals, r.unit), r.text) << r.value;
}

TEST(FormatGpsTime, ThreeNumbersWithoutLeadingZeros)
{
    EXPECT_EQ(meta::format_gps_time("9,5,3"), "9:5:3");
    EXPECT_EQ(meta::format_gps_time("14,30,30.5"), "14:30:30");
    EXPECT_EQ(meta::format_gps_time("14,30"), "14,30");
    EXPECT_EQ(meta::format_gps_time("x"), "x");
}

// Dates read and printed again in the same zone keep their clock time.
TEST(ParseTime, RoundTripsThroughTheLayouts)
{
    struct row {
        const char* text;
        const char* layout;
        const char* shown;  // "%d/%m/%Y %X"
    } rows[] = {
        {"2013-05-17T10:20:30", "%d/%m/%Y", "17/05/2013 10:20:30"},  // ISO whatever the layout
        {"2013-05-17T10:20:30+02:00", "%04d:%02d:%02d %02d:%02d:%02d", "17/05/2013 10:20:30"},
        {"2013:05:17 10:20:30", "%04d:%02d:%02d %02d:%02d:%02d", "17/05/2013 10:20:30"},
        {"17:05:2013 10:20:30", "%02d:%02d:%04d %02d:%02d:%02d", "17/05/2013 10:20:30"},
        {"2013/05/17 10:20:30", "%04d/%02d/%02d %02d:%02d:%02d", "17/05/2013 10:20:30"},
        {"17/05/2013 10:20:30", "%02d/%02d/%04d %02d:%02d:%02d", "17/05/2013 10:20:30"},
        {"17/05/2013T10:20:30", "%02d/%02d/%04dT%02d:%02d:%02d", "17/05/2013 10:20:30"},
        {"17/05/2013T10:20", "%02d/%02d/%04dT%02d:%02d", "17/05/2013 10:20:00"},
        {"2013-05-17T10:20:30Z", "%04d-%02d-%02dT%02d:%02d:%dZ", "17/05/2013 10:20:30"},
        {"2013/05/17", "%04d/%02d/%02d", "17/05/2013 00:00:00"},
        {"17/05/2013", "%02d/%02d/%04d", "17/05/2013 00:00:00"},
        {"17-05-2013", "%02d-%02d-%04d", "17/05/2013 00:00:00"},
        {"20130517", "%04d%02d%02d", "17/05/2013 00:00:00"},
        // Missing month and day are the first of January, by either path.
        {"2013", "%04d:%02d:%02d %02d:%02d:%02d", "01/01/2013 00:00:00"},
        {"2013-05", "%04d:%02d:%02d %02d:%02d:%02d", "01/05/2013 00:00:00"},
        {"2013", "%04d%02d%02d", "01/01/2013 00:00:00"},
        // Fields out of range are carried by the local-time conversion.
        {"2013:05:32 10:20:30", "%04d:%02d:%02d %02d:%02d:%02d", "01/06/2013 10:20:30"},
        // No date.
        {"0000:00:00 00:00:00", "%04d:%02d:%02d %02d:%02d:%02d", ""},
        {"", "%04d:%02d:%02d %02d:%02d:%02d", ""},
        {"17/05/2013", "%d/%m/%Y", ""},  // not an accepted layout
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.text) + " with " + r.layout);
        EXPECT_EQ(meta::format_time(meta::parse_time(r.text, r.layout), "%d/%m/%Y %X"), r.shown);
    }
    EXPECT_EQ(meta::parse_time("17/05/2013", "%d/%m/%Y"), -1);
    EXPECT_EQ(meta::format_time(-1, "%Y"), "");
}

// In zones with daylight-saving time, winter and summer dates alike keep their clock
// time, whichever season it is now; and the values are those of the zone.
TEST(ParseTime, DaylightSavingStateIsTheDatesOwn)
{
    EXPECT_EXIT(
        {
            int failures = 0;
            for (const char* zone : {"CET-1CEST,M3.5.0,M10.5.0/3", "AEST-10AEDT,M10.1.0,M4.1.0/3",
                                     "EST5EDT,M3.2.0,M11.1.0"}) {
                setenv("TZ", zone, 1);
                tzset();
                for (const char* date : {"2013:01:17 10:20:30", "2013:07:17 10:20:30"}) {
                    const std::time_t t = meta::parse_time(date, meta::exif_date_layout);
                    failures += meta::format_time(t, "%Y:%m:%d %X") != date;
                }
            }
            // 10:20:30 daylight time in New York is 14:20:30 UTC, in January 15:20:30.
            failures += meta::parse_time("2013:07:17 10:20:30", meta::exif_date_layout) !=
                        1374070830;
            failures += meta::parse_time("2013-01-17T10:20:30+02:00", "") != 1358436030;
            std::exit(failures);
        },
        ::testing::ExitedWithCode(0), "");
}

// "%X" prints hours, minutes and seconds whatever the locale's time form is.
TEST(FormatTime, ClockTimeIgnoresTheLocale)
{
    const std::time_t t = meta::parse_time("2013:05:17 22:20:30", meta::exif_date_layout);
    EXPECT_EQ(meta::format_time(t, "%d/%m/%Y %X"), "17/05/2013 22:20:30");
    EXPECT_EQ(meta::format_time(t, "%%X %X"), "%X 22:20:30");
    locale_t probe = newlocale(LC_TIME_MASK, "en_US.UTF-8", static_cast<locale_t>(nullptr));
    if (probe == static_cast<locale_t>(nullptr))
        GTEST_SKIP() << "no en_US.UTF-8 locale here";
    freelocale(probe);
    EXPECT_EXIT(
        {
            setlocale(LC_ALL, "en_US.UTF-8");
            std::exit(meta::format_time(t, "%X") == "22:20:30" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
