// osb::date_time::parse: reads a date text with one of a fixed set of layouts.
// Numbers are read digit by digit, independent of the locale; a text must fill every
// field of its layout with an in-range value.
#include <array>
#include <cstdint>
#include <ctime>

#include "foundation/date_time.h"

namespace osb {
namespace {

enum class field { year, month, day, hour, minute, second };

struct layout_rule {
    std::string_view layout;
    std::array<field, 6> order;  // the first `count` entries, in reading order
    int count;
    bool two_digit_year;  // the year is read as two digits and 2000 is added
};

constexpr field Y = field::year, Mo = field::month, D = field::day, H = field::hour,
                Mi = field::minute, S = field::second;

constexpr std::array<layout_rule, 10> kLayouts = {{
    {"%04d:%02d:%02d %02d:%02d:%02d", {Y, Mo, D, H, Mi, S}, 6, false},  // Exif
    {"%02d:%02d:%04d %02d:%02d:%02d", {D, Mo, Y, H, Mi, S}, 6, false},
    {"%04d/%02d/%02d %02d:%02d:%02d", {Y, Mo, D, H, Mi, S}, 6, false},
    {"%02d/%02d/%04d %02d:%02d:%02d", {D, Mo, Y, H, Mi, S}, 6, false},
    {"%02d/%02d/%04dT%02d:%02d:%02d", {D, Mo, Y, H, Mi, S}, 6, false},
    {"%02d/%02d/%04dT%02d:%02d", {D, Mo, Y, H, Mi}, 5, false},
    {"%04d-%02d-%02dT%02d:%02d:%dZ", {Y, Mo, D, H, Mi, S}, 6, false},  // GPX, UTC
    {"%02d/%02d/%04d", {D, Mo, Y}, 3, false},
    {"%02d-%02d-%04d", {D, Mo, Y}, 3, false},
    {"%02d%02d%02d", {D, Mo, Y}, 3, true},
}};

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Reads the numbers of text as layout describes them: "%Nd" takes up to N digits
// (any number without N) after optional blanks, a blank takes any run of blanks,
// any other character must match itself. Stops at the first mismatch and answers how
// many numbers were read. Text after the last number is not looked at.
int scan(std::string_view text, std::string_view layout, std::array<int, 6>& values) {
    constexpr int kMaxDigits = 9;  // keeps every number within int
    std::size_t t = 0;
    int count = 0;
    for (std::size_t l = 0; l < layout.size() && count < static_cast<int>(values.size());) {
        const char c = layout[l];
        if (c == '%') {
            int width = 0;
            for (++l; l < layout.size() && is_digit(layout[l]); ++l)
                width = width * 10 + (layout[l] - '0');
            ++l;  // the 'd'
            const bool unlimited = width == 0 || width > kMaxDigits;
            if (unlimited) width = kMaxDigits;
            while (t < text.size() && is_blank(text[t])) ++t;
            int digits = 0;
            int value = 0;
            for (; digits < width && t < text.size() && is_digit(text[t]); ++digits, ++t)
                value = value * 10 + (text[t] - '0');
            if (digits == 0) return count;
            values[static_cast<std::size_t>(count++)] = value;
            // An unlimited field that still has digits left is too long to be valid.
            if (unlimited && t < text.size() && is_digit(text[t])) return count - 1;
        } else if (is_blank(c)) {
            while (t < text.size() && is_blank(text[t])) ++t;
            ++l;
        } else {
            if (t >= text.size() || text[t] != c) return count;
            ++t;
            ++l;
        }
    }
    return count;
}

bool is_leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
    static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

}  // namespace

date_time date_time::parse(std::string_view text, std::string_view layout) {
    const layout_rule* rule = nullptr;
    for (const auto& r : kLayouts)
        if (r.layout == layout) rule = &r;
    if (rule == nullptr) return date_time(invalid);

    std::array<int, 6> values{};
    if (scan(text, layout, values) != rule->count) return date_time(invalid);

    // Indexed by field; fields a layout does not read keep these defaults.
    std::array<int, 6> f = {0, 1, 1, 0, 0, 0};
    for (int i = 0; i < rule->count; ++i)
        f[static_cast<std::size_t>(rule->order[static_cast<std::size_t>(i)])] =
            values[static_cast<std::size_t>(i)];
    int year = f[0];
    const int month = f[1], day = f[2], hour = f[3], minute = f[4], second = f[5];
    if (rule->two_digit_year) year += 2000;

    // Second 60 is a leap second; the conversion carries it into the next minute.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > days_in_month(year, month) || hour > 23 || minute > 59 || second > 60)
        return date_time(invalid);

    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;
    const bool utc = layout.back() == 'Z';
    return date_time(utc ? timegm(&fields) : std::mktime(&fields));
}

}  // namespace osb
