// Tests of osb::date_time: parsing of every layout, range checks, UTC and local
// readings, arithmetic across month ends, texts and the invalid value.
#include "foundation/date_time.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace osb {
namespace {

// The GPX layout ends its seconds with %d rather than %02d; the variant with %02d is rejected
// further down, so both strings must be passed exactly as written.
constexpr const char* kExif = "%04d:%02d:%02d %02d:%02d:%02d";
constexpr const char* kGpx = "%04d-%02d-%02dT%02d:%02d:%dZ";

struct fields {
    int year, month, day, hour, minute, second;
};

// The local date and time of a value, as its getters give them.
fields local(const date_time& t) {
    // The getters give local fields, so these comparisons follow the process's time zone.
    return {t.year(), t.month(), t.day(), t.hour(), t.minute(), t.second()};
}

bool operator==(const fields& a, const fields& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
}

// Lets gtest print a failing fields value as year-month-day hour:minute:second.
void PrintTo(const fields& f, std::ostream* os) {
    *os << f.year << "-" << f.month << "-" << f.day << " " << f.hour << ":" << f.minute << ":"
        << f.second;
}

// A local date and time, built through the same local conversion a reader uses.
date_time local_time(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
    // The numbers are joined without padding, which the Exif layout accepts (see "2013:5:7
    // 4:3:2"), so the value comes through the same local conversion a reader uses.
    date_time t = date_time::parse(std::to_string(year) + ":" + std::to_string(month) + ":" +
                                       std::to_string(day) + " " + std::to_string(hour) + ":" +
                                       std::to_string(minute) + ":" + std::to_string(second),
                                   kExif);
    // EXPECT rather than ASSERT, because this helper returns a value; an invalid result is still
    // returned to the caller.
    EXPECT_TRUE(t.is_valid());
    return t;
}

struct layout_case {
    const char* layout;
    const char* text;
    fields expected;
};

TEST(DateTimeParse, ReadsEveryLocalLayout) {
    // Date-only layouts give midnight, and the layout without seconds gives second 0. The
    // six-digit layout reads day, month and a two-digit year taken in the 2000s, so "311299" is 31
    // December 2099. Blanks before numbers and text after the last field are accepted.
    const std::vector<layout_case> cases = {
        {kExif, "2013:05:17 14:03:22", {2013, 5, 17, 14, 3, 22}},
        {"%02d:%02d:%04d %02d:%02d:%02d", "17:05:2013 14:03:22", {2013, 5, 17, 14, 3, 22}},
        {"%04d/%02d/%02d %02d:%02d:%02d", "2013/05/17 14:03:22", {2013, 5, 17, 14, 3, 22}},
        {"%02d/%02d/%04d %02d:%02d:%02d", "17/05/2013 14:03:22", {2013, 5, 17, 14, 3, 22}},
        {"%02d/%02d/%04dT%02d:%02d:%02d", "17/05/2013T14:03:22", {2013, 5, 17, 14, 3, 22}},
        {"%02d/%02d/%04dT%02d:%02d", "17/05/2013T14:03", {2013, 5, 17, 14, 3, 0}},
        {"%02d/%02d/%04d", "17/05/2013", {2013, 5, 17, 0, 0, 0}},
        {"%02d-%02d-%04d", "17-05-2013", {2013, 5, 17, 0, 0, 0}},
        {"%02d%02d%02d", "170513", {2013, 5, 17, 0, 0, 0}},
        // Single digits, blanks before numbers, text after the last field.
        {kExif, "2013:5:7 4:3:2", {2013, 5, 7, 4, 3, 2}},
        {kExif, "2013: 5: 7  4: 3: 2", {2013, 5, 7, 4, 3, 2}},
        {kExif, "2013:05:17 14:03:22 and more", {2013, 5, 17, 14, 3, 22}},
        // Bounds that are still valid.
        {kExif, "2012:02:29 23:59:59", {2012, 2, 29, 23, 59, 59}},
        {kExif, "1950:01:01 00:00:00", {1950, 1, 1, 0, 0, 0}},
        {"%02d%02d%02d", "311299", {2099, 12, 31, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " / " + c.text);
        const date_time t = date_time::parse(c.text, c.layout);
        ASSERT_TRUE(t.is_valid());
        EXPECT_EQ(local(t), c.expected);
    }
}

TEST(DateTimeParse, ReadsTheGpxLayoutAsUtc) {
    // GPX texts are read as UTC, whatever the zone: 14:03:22 on 17 May 2013 is 1368799402, dates
    // before 1970 are negative, and second 60 at 23:59 rolls over to 1483228800, the next
    // midnight.
    const std::vector<std::pair<const char*, std::time_t>> cases = {
        {"2013-05-17T14:03:22Z", 1368799402},
        {"2013-05-17T14:03:22.750Z", 1368799402},  // fraction after the seconds is not read
        {"1970-01-01T00:00:00Z", 0},
        {"1969-12-31T00:00:00Z", -86400},
        {"2016-12-31T23:59:60Z", 1483228800},  // a leap second carries into the next day
    };
    for (const auto& [text, seconds] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(date_time::parse(text, kGpx).value(), seconds);
    }
}

TEST(DateTimeParse, LocalLayoutsMatchTheLocalConversion) {
    std::tm fields{};
    fields.tm_year = 2013 - 1900;
    fields.tm_mon = 0;
    fields.tm_mday = 17;
    fields.tm_hour = 14;
    fields.tm_min = 3;
    fields.tm_sec = 22;
    // tm_isdst -1 leaves daylight saving to the C library, so the parsed value must equal exactly
    // what mktime gives for the same local fields.
    fields.tm_isdst = -1;
    EXPECT_EQ(date_time::parse("2013:01:17 14:03:22", kExif).value(), std::mktime(&fields));
}

TEST(DateTimeParse, IncompleteOrUnmatchedTextsAreInvalid) {
    // These lack fields, use the wrong separators, have a five-digit year, a sign or only blanks,
    // or have a ten-digit seconds field; each must give the invalid value.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {kExif, ""},
        {kExif, "no date"},
        {kExif, "2013:05:17"},
        {kExif, "2013:05:17 14:03"},
        {kExif, "2013:05:17 14:03:"},
        {kExif, "2013-05-17 14:03:22"},
        {kExif, "2013:05:17T14:03:22"},
        {kExif, "20130:05:17 14:03:22"},
        {kExif, "2013:+5:17 14:03:22"},
        {kExif, "    :  :     :  :  "},
        {"%02d/%02d/%04dT%02d:%02d", "17/05/2013T14"},
        {"%02d/%02d/%04d", "17/05"},
        {"%02d-%02d-%04d", "17/05/2013"},
        {"%02d%02d%02d", "1705"},
        {kGpx, "2013-05-17T14:03Z"},
        {kGpx, "2013-05-17T14:03:1234567890Z"},
    };
    for (const auto& [layout, text] : cases) {
        SCOPED_TRACE(std::string(layout) + " / " + text);
        EXPECT_EQ(date_time::parse(text, layout).value(), date_time::invalid);
    }
}

TEST(DateTimeParse, OutOfRangeFieldsAreInvalid) {
    // The Feb 29 cases cover 2013 and 1900, a century year that is not leap. Hour 24, minute 60
    // and second 61 are also out of range.
    const std::vector<const char*> texts = {
        "0000:00:00 00:00:00",  // the Exif "no date"
        "0000:01:01 00:00:00", "2013:00:17 14:03:22", "2013:13:17 14:03:22", "2013:05:00 14:03:22",
        "2013:05:32 14:03:22", "2013:04:31 14:03:22", "2013:02:29 14:03:22", "1900:02:29 14:03:22",
        "2013:05:17 24:00:00", "2013:05:17 25:03:22", "2013:05:17 14:60:22", "2013:05:17 14:03:61",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(date_time::parse(text, kExif).value(), date_time::invalid);
    }
    // Day 32 in the six-digit layout and month 13 in GPX fail the same way.
    EXPECT_FALSE(date_time::parse("321299", "%02d%02d%02d").is_valid());
    EXPECT_FALSE(date_time::parse("2013-13-17T14:03:22Z", kGpx).is_valid());
}

TEST(DateTimeParse, OnlyTheKnownLayoutsAreAccepted) {
    // Near misses of the known layouts, such as a doubled or trailing blank, strftime-style
    // directives, the GPX layout with %02d seconds, or an empty layout, all give the invalid
    // value.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"%04d:%02d:%02d  %02d:%02d:%02d", "2013:05:17  14:03:22"},
        {"%04d:%02d:%02d %02d:%02d:%02d ", "2013:05:17 14:03:22 "},
        {"%Y:%m:%d %H:%M:%S", "2013:05:17 14:03:22"},
        {"%04d-%02d-%02dT%02d:%02d:%02dZ", "2013-05-17T14:03:22Z"},
        {"", ""},
    };
    for (const auto& [layout, text] : cases) {
        SCOPED_TRACE(layout);
        EXPECT_EQ(date_time::parse(text, layout).value(), date_time::invalid);
    }
}

// The same readings in a fixed zone with daylight-saving time, in a child process so
// that this process keeps its own zone.
TEST(DateTimeZone, LocalLayoutsFollowTheZoneAndGpxDoesNot) {
    // EXPECT_EXIT runs the block in a child, so setting TZ there leaves this process's zone alone.
    // The zone is UTC-5 with daylight time from the second Sunday of March to the first Sunday of
    // November. The exit code counts failed checks, so 0 means all passed.
    EXPECT_EXIT(
        {
            setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
            tzset();
            int failures = 0;
            // 14:03:22 daylight time is 18:03:22 UTC; in January it is 19:03:22 UTC.
            failures += date_time::parse("2013:05:17 14:03:22", kExif).value() != 1368813802;
            failures += date_time::parse("2013:01:17 14:03:22", kExif).value() != 1358449402;
            failures += date_time::parse("2013-05-17T14:03:22Z", kGpx).value() != 1368799402;
            const date_time t(1368813802);
            failures += t.format("%d/%m/%Y %H:%M:%S") != "17/05/2013 14:03:22";
            failures += t.hour() != 14;
            // Four months on keeps the wall-clock time across the change of offset.
            const date_time winter = date_time(1358449402).add_months(4);
            failures += winter.value() != 1368813802;
            std::exit(failures);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(DateTimeArithmetic, AddsUnitsOfTime) {
    const date_time t(1368799402);
    // The fraction is added, and then the sum is truncated: 1368799402 + 1.9 keeps 1368799403, and
    // 1368799402 - 1.9 keeps 1368799400.
    EXPECT_EQ(t.add_seconds(1.9).value(), 1368799403);
    EXPECT_EQ(t.add_seconds(-1.9).value(), 1368799400);  // the sum is truncated
    EXPECT_EQ(t.add_minutes(2).value(), 1368799522);
    EXPECT_EQ(t.add_hours(-1).value(), 1368795802);
    // 1.5 days is 129600 seconds.
    EXPECT_EQ(t.add_days(1.5).value(), 1368799402 + 129600);
    // 999 ms adds nothing once truncated, and 2500 ms adds 2 s.
    EXPECT_EQ(t.add_milliseconds(999).value(), 1368799402);
    EXPECT_EQ(t.add_milliseconds(2500).value(), 1368799404);
    // Sums beyond the representable range give the invalid value.
    EXPECT_FALSE(t.add_seconds(1e300).is_valid());
    EXPECT_FALSE(t.add_years(1e12).is_valid());
}

TEST(DateTimeArithmetic, AddsMonthsAndYearsAcrossMonthEnds) {
    struct month_case {
        fields from;
        bool months;  // add_months, else add_years
        double n;
        fields expected;
    };
    const std::vector<month_case> cases = {
        {{2013, 1, 31, 12, 0, 0}, true, 1, {2013, 3, 3, 12, 0, 0}},
        {{2012, 1, 31, 12, 0, 0}, true, 1, {2012, 3, 2, 12, 0, 0}},
        {{2013, 4, 30, 12, 0, 0}, true, 1, {2013, 5, 30, 12, 0, 0}},
        {{2013, 12, 15, 9, 30, 0}, true, 1, {2014, 1, 15, 9, 30, 0}},
        {{2013, 3, 31, 12, 0, 0}, true, -1, {2013, 3, 3, 12, 0, 0}},
        {{2013, 1, 15, 12, 0, 0}, true, 6, {2013, 7, 15, 12, 0, 0}},
        {{2013, 1, 15, 12, 0, 0}, true, 25, {2015, 2, 15, 12, 0, 0}},
        {{2013, 1, 15, 12, 0, 0}, true, 1.9, {2013, 2, 15, 12, 0, 0}},
        {{2012, 2, 29, 12, 0, 0}, false, 1, {2013, 3, 1, 12, 0, 0}},
        {{2012, 2, 29, 12, 0, 0}, false, 4, {2016, 2, 29, 12, 0, 0}},
        {{2013, 5, 17, 14, 3, 22}, false, -13, {2000, 5, 17, 14, 3, 22}},
    };
    for (const auto& c : cases) {
        const date_time from = local_time(c.from.year, c.from.month, c.from.day, c.from.hour,
                                          c.from.minute, c.from.second);
        const date_time to = c.months ? from.add_months(c.n) : from.add_years(c.n);
        SCOPED_TRACE(from.format("%Y-%m-%d") + (c.months ? " months " : " years ") +
                     std::to_string(c.n));
        EXPECT_EQ(local(to), c.expected);
    }
}

TEST(DateTimeArithmetic, DifferencesAndTheirParts) {
    const date_time a(1000000);
    const date_time b = a.add_seconds(86400 + 2 * 3600 + 3 * 60 + 4);
    // a plus 93784 seconds is 1 day, 2 h, 3 min and 4 s, which the split cases below break apart.
    EXPECT_EQ(date_time::seconds_between(b, a), 93784.0);
    EXPECT_EQ(date_time::difference(b, a).value(), 93784);

    struct split_case {
        date_time x, y;
        std::int64_t days;
        int hours, minutes, seconds;
    };
    const std::vector<split_case> cases = {
        {b, a, 1, 2, 3, 4},
        {a, b, -1, -2, -3, -4},
        {a, a, 0, 0, 0, 0},
        {a, date_time(date_time::invalid), 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        std::int64_t days = 99;
        int hours = 99, minutes = 99, seconds = 99;
        date_time::split_difference(c.x, c.y, days, hours, minutes, seconds);
        EXPECT_EQ(days, c.days);
        EXPECT_EQ(hours, c.hours);
        EXPECT_EQ(minutes, c.minutes);
        EXPECT_EQ(seconds, c.seconds);
    }
}

TEST(DateTimeCompare, ComparesRawSeconds) {
    const date_time a(100), b(200), bad(date_time::invalid);
    EXPECT_TRUE(date_time::equals(a, date_time(100)));
    EXPECT_FALSE(date_time::equals(a, b));
    EXPECT_TRUE(date_time::less(a, b));
    EXPECT_TRUE(date_time::greater(b, a));
    EXPECT_TRUE(date_time::less_or_equal(a, a));
    EXPECT_TRUE(date_time::greater_or_equal(b, a));
    EXPECT_FALSE(date_time::greater_or_equal(a, b));
    // The invalid value is -1, so it compares less than any non-negative time.
    EXPECT_TRUE(date_time::less(bad, a));  // -1 compares as a number
    date_time c(5);
    c.assign(b);
    EXPECT_EQ(c, b);
}

TEST(DateTimeMake, NowAndDates) {
    const std::time_t before = std::time(nullptr);
    // A default-constructed value takes the current time, bracketed here by time() readings taken
    // before and after.
    const date_time made, now = date_time::now();
    const std::time_t after = std::time(nullptr);
    EXPECT_GE(made.value(), before);
    EXPECT_LE(made.value(), after);
    EXPECT_GE(now.value(), before);
    EXPECT_LE(now.value(), after);
    EXPECT_TRUE(date_time::gmt_now().is_valid());

    const date_time d = date_time::from_ymd(2013, 5, 17);
    EXPECT_EQ(d.year(), 2013);
    EXPECT_EQ(d.month(), 5);
    EXPECT_EQ(d.day(), 17);
    const date_time rolled = date_time::from_ymd(2013, 4, 31);
    // from_ymd normalises out-of-range days: 31 April becomes 1 May.
    EXPECT_EQ(rolled.month(), 5);
    EXPECT_EQ(rolled.day(), 1);
}

TEST(DateTimeMake, JulianDay) {
    // The arguments are day (fractional), month and year. Month 13 stands for January of the next
    // year, as the 1 January 2000 case shows. Even extreme arguments must give a finite result.
    EXPECT_DOUBLE_EQ(date_time::julian_day(4.81, 10, 1957), 2436116.31);
    EXPECT_DOUBLE_EQ(date_time::julian_day(27.5, 13, 332), 1842713.0);  // before 500: b = 0
    EXPECT_DOUBLE_EQ(date_time::julian_day(1.5, 13, 1999), 2451545.0);  // 1 Jan 2000, noon
    EXPECT_TRUE(std::isfinite(date_time::julian_day(1, INT_MAX, INT_MAX)));
}

TEST(DateTimeText, FieldsAndFormats) {
    const date_time t = local_time(2013, 5, 17, 14, 3, 22);
    // weekday counts from 1 for Sunday, so Friday is 6; day_of_year gives 31+28+31+30+17 = 137.
    EXPECT_EQ(t.weekday(), 6);  // a Friday
    EXPECT_EQ(t.day_of_month(), 17);
    EXPECT_EQ(t.day_of_year(), 137);
    EXPECT_EQ(t.format("%d/%m/%Y %H:%M:%S"), "17/05/2013 14:03:22");
    EXPECT_EQ(t.format(std::string("%Y")), "2013");
    EXPECT_EQ(t.format(""), "");
    EXPECT_EQ(t.format("plain"), "plain");
    EXPECT_EQ(t.time_text(), t.format("%X"));
    EXPECT_EQ(t.year_text(), "2013");
    EXPECT_EQ(t.month_text(), "05");
    EXPECT_EQ(t.day_text(), "17");
    EXPECT_EQ(t.hours_text(), "14");
    EXPECT_EQ(t.minutes_text(), "03");
    EXPECT_EQ(t.seconds_text(), "22");

    // A long layout is formatted whole.
    std::string layout, expected;
    // 200 copies of the 9-character layout make 1800 characters of input and 2200 of output, which
    // must come back whole, without being cut short.
    for (int i = 0; i < 200; ++i) {
        layout += "%Y-%m-%d ";
        expected += "2013-05-17 ";
    }
    EXPECT_EQ(t.format(layout), expected);
}

TEST(DateTimeText, MonthNames) {
    const std::vector<std::pair<const char*, const char*>> names = {
        {"January", "Jan."},  {"February", "Feb."}, {"March", "Mar."},   {"April", "Apr"},
        {"May", "May"},       {"June", "Jun"},      {"July", "Jul"},     {"August", "Aug"},
        {"September", "Sep"}, {"October", "Oct"},   {"November", "Nov"}, {"December", "Dec"},
    };
    for (int m = 1; m <= 12; ++m) {
        // Each month is read on the 28th, a day every month has.
        const date_time t = local_time(2013, m, 28);
        EXPECT_EQ(t.month_name(), names[static_cast<std::size_t>(m - 1)].first);
        EXPECT_EQ(t.short_month_name(), names[static_cast<std::size_t>(m - 1)].second);
    }
}

TEST(DateTimeText, WeekdayNames) {
    const std::vector<const char*> names = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};
    for (int i = 0; i < 7; ++i) {
        // 19 to 25 May 2013 run Sunday to Saturday, so weekday goes 1 to 7.
        const date_time t = local_time(2013, 5, 19 + i);  // 19 May 2013 was a Sunday
        EXPECT_EQ(t.weekday(), i + 1);
        EXPECT_EQ(t.weekday_name(), names[static_cast<std::size_t>(i)]);
    }
}

TEST(DateTimeText, YearBeyondTheIntRangeIsZero) {
    // The local year of this value is 2^31 + 1899 in every time zone.
    EXPECT_EQ(date_time(67768036191676799 - 2 * 86400).year(), 0);
}

TEST(DateTimeInvalid, GivesZerosEmptyTextsAndStaysInvalid) {
    const date_time bad(date_time::invalid);
    EXPECT_FALSE(bad.is_valid());
    for (int v : {bad.second(), bad.minute(), bad.hour(), bad.day(), bad.day_of_month(),
                  bad.month(), bad.year(), bad.weekday(), bad.day_of_year()})
        EXPECT_EQ(v, 0);
    for (const std::string& s :
         {bad.format("%Y"), bad.format("plain"), bad.time_text(), bad.year_text(), bad.month_text(),
          bad.day_text(), bad.hours_text(), bad.minutes_text(), bad.seconds_text(),
          bad.weekday_name(), bad.month_name(), bad.short_month_name()})
        EXPECT_EQ(s, "");
    for (const date_time& d :
         {bad.add_seconds(1), bad.add_minutes(1), bad.add_hours(1), bad.add_days(1),
          bad.add_milliseconds(1000), bad.add_months(1), bad.add_years(1)})
        EXPECT_FALSE(d.is_valid());
    const date_time t(1000);
    EXPECT_EQ(date_time::seconds_between(t, bad), 0.0);
    EXPECT_EQ(date_time::seconds_between(bad, t), 0.0);
    // difference subtracts raw seconds even with an invalid operand: 1000 - (-1) = 1001, while
    // seconds_between gives 0 whenever either side is invalid.
    EXPECT_EQ(date_time::difference(t, bad).value(), 1001);
}

}  // namespace
}  // namespace osb
