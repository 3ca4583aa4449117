/*
 * Parses ISO 8601 date and time texts with a small character cursor. A date reads a signed year,
 * then an optional month, then an optional day checked against that month's length in that year,
 * then an optional 'T' and time. A text that starts with 'T' is a time alone. read_time fills hour
 * and minute, optional seconds with a fraction, and an optional 'Z' or a ±hh:mm zone. The result
 * is copied out only when the whole text has been consumed.
 */
#include "metadata/iso8601.h"

namespace meta {
namespace {

class cursor {
  public:
    explicit cursor(std::string_view text) : text_(text) {}
    bool done() const { return at_ == text_.size(); }
    bool take(char c) {
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
    // 1 to max_digits decimal digits.
    bool number(int max_digits, int& out) {
        int digits = 0;
        long value = 0;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            // A run longer than max_digits fails, which keeps the long accumulator small; nine
            // year digits still fit.
            if (++digits > max_digits) return false;
            value = value * 10 + (text_[at_++] - '0');
        }
        out = static_cast<int>(value);
        return digits > 0;
    }
    // The digits of a fraction of a second as nanoseconds (digits past the ninth ignored).
    bool fraction(int& nanoseconds) {
        int digits = 0;
        long value = 0;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            if (digits < 9) {
                value = value * 10 + (text_[at_] - '0');
                ++digits;
            }
            ++at_;
        }
        if (digits == 0) return false;
        // Scales the digits read up to nine places; for example, ".25" reads 25 and is multiplied
        // by 10^7, giving 250000000 nanoseconds.
        for (int d = digits; d < 9; ++d) value *= 10;
        nanoseconds = static_cast<int>(value);
        return true;
    }

  private:
    std::string_view text_;
    std::size_t at_ = 0;
};

bool leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The leap rule makes 1900 common and 2000 a leap year, so February 2000 allows a day of 29.
    return month == 2 && leap(year) ? 29 : days[month - 1];
}

bool read_time(cursor& c, iso_date_time& d) {
    if (!c.number(2, d.hour) || d.hour > 23 || !c.take(':') || !c.number(2, d.minute) ||
        d.minute > 59)
        return false;
    if (c.take(':')) {
        if (!c.number(2, d.second) || d.second > 59) return false;
        // A '.' must be followed by at least one digit; "10:20:30." fails.
        if (c.take('.') && !c.fraction(d.nanosecond)) return false;
    }
    d.has_time = true;
    if (c.take('Z')) {
        d.has_time_zone = true;
        return true;
    }
    const char sign = c.peek();
    if (sign == '+' || sign == '-') {
        // The sign was only peeked at, so it is consumed here before the zone hour is read.
        c.take(sign);
        if (!c.number(2, d.zone_hour) || d.zone_hour > 23 || !c.take(':') ||
            !c.number(2, d.zone_minute) || d.zone_minute > 59)
            return false;
        d.zone_sign = sign == '+' ? 1 : -1;
        d.has_time_zone = true;
    }
    return true;
}

}  // namespace

bool parse_iso8601(std::string_view text, iso_date_time& out) {
    cursor c(text);
    iso_date_time d;
    if (c.take('T')) {
        if (!read_time(c, d)) return false;
    } else {
        const bool negative = c.take('-');
        if (!c.number(9, d.year)) return false;
        // A leading '-' gives a negative year; "-0044" reads as year -44.
        if (negative) d.year = -d.year;
        d.has_date = true;
        if (c.take('-')) {
            if (!c.number(2, d.month) || d.month < 1 || d.month > 12) return false;
            if (c.take('-')) {
                if (!c.number(2, d.day) || d.day < 1 || d.day > days_in_month(d.year, d.month))
                    return false;
                if (c.take('T') && !read_time(c, d)) return false;
            }
        }
    }
    // Trailing text makes the whole parse fail; for example, the space in "2013-05-17 10:20" is
    // left unread.
    if (!c.done()) return false;
    out = d;
    return true;
}

}  // namespace meta
