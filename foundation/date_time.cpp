// osb::date_time: construction, comparisons, local-time fields, arithmetic and texts.
#include "foundation/date_time.h"

#include <array>
#include <climits>
#include <cmath>
#include <cstring>

namespace osb {
namespace {

// 2^63: the first double beyond a 64-bit time_t.
constexpr double kTimeLimit = 9223372036854775808.0;

// A whole-second value from a double sum, truncated toward zero; invalid when the
// sum is not finite or does not fit.
date_time from_double(double sum) {
    // Truncation is toward zero, so 1.7 gives 1 and -1.7 gives -1. -2^63 fits but 2^63 itself does
    // not, which is why the range is half-open.
    sum = std::trunc(sum);
    if (!std::isfinite(sum) || sum < -kTimeLimit || sum >= kTimeLimit)
        return date_time(date_time::invalid);
    return date_time(static_cast<std::time_t>(sum));
}

// mktime of local fields with daylight-saving time left to the conversion.
date_time from_local_fields(std::tm fields) {
    // mktime also normalizes fields that are out of range, and add_field depends on this.
    fields.tm_isdst = -1;
    return date_time(std::mktime(&fields));
}

bool fits_int(double v) {
    return v >= static_cast<double>(INT_MIN) && v <= static_cast<double>(INT_MAX);
}

constexpr std::array<const char*, 7> kWeekdayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                      "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<const char*, 12> kShortMonthNames = {
    "Jan.", "Feb.", "Mar.", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Longest text format() will build.
constexpr std::size_t kMaxFormatted = 1 << 20;

}  // namespace

date_time::date_time() : seconds_(std::time(nullptr)) {}

date_time date_time::now() {
    return date_time();
}

date_time date_time::gmt_now() {
    const std::time_t t = std::time(nullptr);
    std::tm fields{};
    if (gmtime_r(&t, &fields) == nullptr) return date_time(invalid);
    return from_local_fields(fields);
}

date_time date_time::from_ymd(int year, int month, int day) {
    std::tm fields{};
    // The other fields come from the current local time, so the result keeps the time of day it is
    // now. mktime folds a day out of range into the neighbouring month, so day 0 becomes the last
    // day of the month before.
    if (!now().local_fields(fields)) return date_time(invalid);
    const std::int64_t tm_year = static_cast<std::int64_t>(year) - 1900;
    const std::int64_t tm_mon = static_cast<std::int64_t>(month) - 1;
    // Subtracting from an int cannot go above INT_MAX, so only the low end is checked. Year
    // INT_MIN gives a tm_year below it.
    if (tm_year < INT_MIN || tm_mon < INT_MIN) return date_time(invalid);
    fields.tm_year = static_cast<int>(tm_year);
    fields.tm_mon = static_cast<int>(tm_mon);
    fields.tm_mday = day;
    return from_local_fields(fields);
}

double date_time::julian_day(double day, int month, int year) {
    // In double arithmetic: no int overflow at the ends of the int range.
    const double b = year >= 500 ? 2.0 - year / 100 + year / 400 : 0.0;
    return std::trunc((year + 4716.0) * 365.25) + std::trunc((month + 1.0) * 30.6001) + day + b -
           1524.5;
}

date_time date_time::difference(const date_time& a, const date_time& b) {
    // Wrapping subtraction: the raw difference, without undefined overflow.
    const auto diff =
        static_cast<std::uint64_t>(a.seconds_) - static_cast<std::uint64_t>(b.seconds_);
    return date_time(static_cast<std::time_t>(diff));
}

double date_time::seconds_between(const date_time& a, const date_time& b) {
    if (!a.is_valid() || !b.is_valid()) return 0;
    return std::difftime(a.seconds_, b.seconds_);
}

void date_time::split_difference(const date_time& a, const date_time& b, std::int64_t& days,
                                 int& hours, int& minutes, int& seconds) {
    const double s = seconds_between(a, b);
    // Each part is truncated toward zero: 90061 seconds split into 1 day, 1 hour, 1 minute and 1
    // second, and -90061 into -1 of each.
    const double d = std::trunc(s / 60 / 60 / 24);
    const double h = std::trunc((s - d * 86400) / 3600);
    const double m = std::trunc((s - d * 86400 - h * 3600) / 60);
    const double sec = std::trunc(s - (d * 86400 + h * 3600 + m * 60));
    days = static_cast<std::int64_t>(d);
    hours = static_cast<int>(h);
    minutes = static_cast<int>(m);
    seconds = static_cast<int>(sec);
}

bool date_time::local_fields(std::tm& out) const {
    if (!is_valid()) return false;
    // localtime_r fills the caller's tm rather than a shared buffer. The result is also false when
    // the conversion fails.
    return localtime_r(&seconds_, &out) != nullptr;
}

int date_time::second() const {
    std::tm f{};
    return local_fields(f) ? f.tm_sec : 0;
}

int date_time::minute() const {
    std::tm f{};
    return local_fields(f) ? f.tm_min : 0;
}

int date_time::hour() const {
    std::tm f{};
    return local_fields(f) ? f.tm_hour : 0;
}

int date_time::day() const {
    std::tm f{};
    return local_fields(f) ? f.tm_mday : 0;
}

int date_time::month() const {
    std::tm f{};
    return local_fields(f) ? f.tm_mon + 1 : 0;
}

int date_time::year() const {
    std::tm f{};
    // A year past INT_MAX cannot be given; it counts as unknown.
    return local_fields(f) && f.tm_year <= INT_MAX - 1900 ? f.tm_year + 1900 : 0;
}

int date_time::weekday() const {
    std::tm f{};
    // 1 is Sunday through 7 Saturday, following tm_wday's order.
    return local_fields(f) ? f.tm_wday + 1 : 0;
}

int date_time::day_of_year() const {
    std::tm f{};
    return local_fields(f) ? f.tm_yday + 1 : 0;
}

date_time date_time::add_seconds(double n) const {
    if (!is_valid()) return date_time(invalid);
    return from_double(static_cast<double>(seconds_) + n);
}

date_time date_time::add_minutes(double n) const {
    return add_seconds(n * 60);
}
date_time date_time::add_hours(double n) const {
    return add_seconds(n * 3600);
}
date_time date_time::add_days(double n) const {
    return add_seconds(n * 86400);
}
date_time date_time::add_milliseconds(double n) const {
    // The sum is truncated to whole seconds, so 1500 milliseconds add 1 second.
    return add_seconds(n / 1000);
}

date_time date_time::add_field(int std::tm::*field, double n) const {
    std::tm fields{};
    if (!local_fields(fields)) return date_time(invalid);
    // The month or year changes in the local fields, and mktime normalizes the result. January 31
    // plus one month is February 31, which becomes March 3 in a non-leap year. A change beyond the
    // int range is invalid.
    const double changed = std::trunc(fields.*field + n);
    if (!fits_int(changed)) return date_time(invalid);
    fields.*field = static_cast<int>(changed);
    return from_local_fields(fields);
}

date_time date_time::add_months(double n) const {
    return add_field(&std::tm::tm_mon, n);
}
date_time date_time::add_years(double n) const {
    return add_field(&std::tm::tm_year, n);
}

std::string date_time::format(std::string_view layout) const {
    std::tm fields{};
    if (!local_fields(fields)) return {};
    // strftime answers 0 both for an empty result and for one that does not fit; a
    // trailing blank makes every fitting result non-empty.
    std::string pattern(layout.substr(0, layout.find('\0')));
    pattern += ' ';
    std::string out(128, '\0');
    for (;;) {
        const std::size_t n = std::strftime(out.data(), out.size(), pattern.c_str(), &fields);
        if (n > 0) {
            out.resize(n - 1);
            return out;
        }
        // The buffer doubles from 128 bytes up to kMaxFormatted, at most 14 tries. A text that is
        // still too long gives an empty string.
        if (out.size() >= kMaxFormatted) return {};
        out.resize(out.size() * 2);
    }
}

std::string date_time::weekday_name() const {
    std::tm f{};
    // tm_wday runs 0 to 6 and tm_mon 0 to 11, so both stay within their tables.
    return local_fields(f) ? kWeekdayNames[static_cast<std::size_t>(f.tm_wday)] : "";
}

std::string date_time::month_name() const {
    std::tm f{};
    return local_fields(f) ? kMonthNames[static_cast<std::size_t>(f.tm_mon)] : "";
}

std::string date_time::short_month_name() const {
    std::tm f{};
    return local_fields(f) ? kShortMonthNames[static_cast<std::size_t>(f.tm_mon)] : "";
}

}  // namespace osb
