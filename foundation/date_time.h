// osb::date_time: a point in time as whole seconds since the Unix epoch, read and
// written in the local time zone (the GPX layout ending in "Z" is read as UTC).
#pragma once

#include <compare>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace osb {

class date_time {
  public:
    // The value that marks an invalid time.
    static constexpr std::time_t invalid = -1;

    // The current time.
    date_time();
    explicit date_time(std::time_t seconds) : seconds_(seconds) {}

    std::time_t value() const { return seconds_; }
    [[nodiscard]] bool is_valid() const { return seconds_ != invalid; }
    void assign(const date_time& other) { seconds_ = other.seconds_; }

    // Comparisons on the raw seconds, the invalid -1 included.
    friend bool operator==(const date_time&, const date_time&) = default;
    friend auto operator<=>(const date_time&, const date_time&) = default;
    [[nodiscard]] static bool equals(const date_time& a, const date_time& b) { return a == b; }
    [[nodiscard]] static bool greater(const date_time& a, const date_time& b) { return a > b; }
    [[nodiscard]] static bool less(const date_time& a, const date_time& b) { return a < b; }
    [[nodiscard]] static bool greater_or_equal(const date_time& a, const date_time& b) {
        return a >= b;
    }
    [[nodiscard]] static bool less_or_equal(const date_time& a, const date_time& b) {
        return a <= b;
    }

    // a - b on the raw seconds (no test for invalid operands).
    static date_time difference(const date_time& a, const date_time& b);
    // a - b in seconds; 0 when either is invalid.
    static double seconds_between(const date_time& a, const date_time& b);
    // a - b split into whole days, hours, minutes and seconds, each truncated toward
    // zero (all negative for a negative difference).
    static void split_difference(const date_time& a, const date_time& b, std::int64_t& days,
                                 int& hours, int& minutes, int& seconds);

    // Local-time fields; each 0 for an invalid value.
    int second() const;
    int minute() const;
    int hour() const;
    int day() const;  // day of the month, 1-31
    int day_of_month() const { return day(); }
    int month() const;        // 1-12
    int year() const;         // four digits; 0 past the int range
    int weekday() const;      // 1-7, Sunday 1
    int day_of_year() const;  // 1-366

    static date_time now();
    // The current UTC wall-clock fields taken as if they were local time.
    static date_time gmt_now();
    // Today's local time of day on the given date (month 1-12); the local-time
    // conversion normalises overflowing fields.
    static date_time from_ymd(int year, int month, int day);
    // Reads text with one of the accepted layouts (see date_time_parse.cpp); invalid
    // when the layout is not one of them, the text does not fill every field, or a
    // field is out of range.
    static date_time parse(std::string_view text, std::string_view layout);
    // The Julian day number of a date; January and February count as months 13 and
    // 14 of the previous year.
    static double julian_day(double day, int month, int year);

    // Arithmetic: each returns a new value; an invalid value stays invalid, and so
    // does a result out of range. Sums are truncated toward zero to whole seconds.
    date_time add_seconds(double n) const;
    date_time add_minutes(double n) const;
    date_time add_hours(double n) const;
    date_time add_days(double n) const;
    date_time add_milliseconds(double n) const;
    // Change the local month or year and let the local-time conversion normalise
    // the result (31 April becomes 1 May).
    date_time add_months(double n) const;
    date_time add_years(double n) const;

    // strftime of the local time; "" for an invalid value.
    std::string format(std::string_view layout) const;
    std::string time_text() const { return format("%X"); }
    std::string year_text() const { return format("%Y"); }
    std::string month_text() const { return format("%m"); }
    std::string day_text() const { return format("%d"); }
    std::string hours_text() const { return format("%H"); }
    std::string minutes_text() const { return format("%M"); }
    std::string seconds_text() const { return format("%S"); }

    // English names by the local date; "" for an invalid value.
    std::string weekday_name() const;
    std::string month_name() const;
    std::string short_month_name() const;

  private:
    // The local-time breakdown; false for an invalid value or a failed conversion.
    [[nodiscard]] bool local_fields(std::tm& out) const;
    date_time add_field(int std::tm::*field, double n) const;

    std::time_t seconds_ = invalid;
};

}  // namespace osb
