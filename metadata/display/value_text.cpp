/*
 * Reads date and time text and reprints it in a display layout, and also formats rationals and GPS
 * times. A date goes from text to six fields, through ISO 8601 or a table of fixed layouts. The
 * fields then pass through mktime as local time to a time_t, and osb::date_time prints that with
 * the display pattern. A failed step gives -1 and, in the end, empty text.
 */
#include "metadata/display/value_text.h"

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <optional>

#include "foundation/date_time.h"
#include "foundation/fixed_format.h"
#include "metadata/iso8601.h"
#include "metadata/number_scan.h"

namespace meta {
namespace {

enum field { year, month, day, hour, minute, second };

struct layout_rule {
    std::string_view layout;
    std::array<field, 6> order;  // the fields the numbers go to, in reading order
};

// The accepted layouts; each stores its numbers into the fields in the order given.
constexpr std::array<layout_rule, 12> layouts = {{
    {"%04d:%02d:%02d %02d:%02d:%02d", {year, month, day, hour, minute, second}},
    {"%02d:%02d:%04d %02d:%02d:%02d", {day, month, year, hour, minute, second}},
    {"%04d/%02d/%02d %02d:%02d:%02d", {year, month, day, hour, minute, second}},
    {"%02d/%02d/%04d %02d:%02d:%02d", {day, month, year, hour, minute, second}},
    {"%02d/%02d/%04dT%02d:%02d:%02d", {day, month, year, hour, minute, second}},
    {"%02d/%02d/%04dT%02d:%02d", {day, month, year, hour, minute}},
    {"%04d-%02d-%02dT%02d:%02d:%dZ", {year, month, day, hour, minute, second}},
    {"%04d-%02d-%02d", {year, month, day}},
    {"%04d/%02d/%02d", {year, month, day}},
    {"%02d/%02d/%04d", {day, month, year}},
    {"%02d-%02d-%04d", {day, month, year}},
    {"%04d%02d%02d", {year, month, day}},
}};

// The only layout for which ISO 8601 parsing is skipped.
constexpr std::string_view compact_iptc_layout = "%04d%02d%02d";

// The number of "%" conversions in a layout.
std::size_t conversions(std::string_view layout)
{
    std::size_t n = 0;
    // Counts every '%', so a layout must hold no literal percent sign.
    for (char c : layout)
        n += c == '%';
    return n;
}

std::optional<std::array<int, 6>> fields_of(std::string_view text, std::string_view layout)
{
    // Except for the compact layout, any text that parses as ISO 8601 wins, whatever layout was
    // requested.
    if (layout != compact_iptc_layout) {
        iso_date_time iso;
        if (parse_iso8601(text, iso))
            return std::array<int, 6>{iso.year, iso.month, iso.day,
                                      iso.hour, iso.minute, iso.second};
    }
    for (const layout_rule& rule : layouts) {
        if (rule.layout != layout)
            continue;
        // Defaults are year 0 (which parse_time treats as unreadable), month and day 1, and a time
        // of 00:00:00. Fields the scan does not reach keep them, so a date-time layout that
        // matches only its date part yields midnight.
        std::array<int, 6> f = {0, 1, 1, 0, 0, 0};
        std::array<double, 6> numbers{};
        const std::size_t n = conversions(layout);
        // scan_numbers returns how many leading conversions it filled. The span is sized to the
        // layout's conversions, so it never reaches past the used part of numbers.
        const int read = scan_numbers(text, layout, std::span<double>(numbers.data(), n));
        for (int i = 0; i < read; ++i)
            f[rule.order[static_cast<std::size_t>(i)]] =
                static_cast<int>(numbers[static_cast<std::size_t>(i)]);
        return f;
    }
    // A layout not in the table gives no fields.
    return std::nullopt;
}

// The text of a number printed with "%d" or "%.<decimals>f".
std::string whole_or_fixed(double v, int decimals)
{
    if (v - std::floor(v) == 0)
        return std::to_string(static_cast<std::int64_t>(std::floor(v)));
    return osb::fixed_decimals(v, decimals);
}

}  // namespace

bool read_rational(std::string_view value, int& n, int& d)
{
    std::array<double, 2> v{};
    // Needs both numbers and a nonzero denominator; the doubles are then truncated to int.
    if (scan_numbers(value, "%d/%d", v) != 2 || v[1] == 0)
        return false;
    n = static_cast<int>(v[0]);
    d = static_cast<int>(v[1]);
    return true;
}

std::string format_rational(std::string_view value, int decimals, std::string_view unit)
{
    int n = 0, d = 0;
    if (!read_rational(value, n, d))
        return std::string(value);
    const float v = static_cast<float>(n) / static_cast<float>(d);
    // Zero is printed as 0 directly; 1/3 with two decimals gives 0.33, and 4/2 gives 2.
    std::string out = v == 0 ? "0" : whole_or_fixed(v, decimals);
    out += unit;
    return out;
}

std::string format_gps_time(std::string_view value)
{
    std::array<double, 3> v{};
    if (scan_numbers(value, "%d,%d,%d", v) != 3)
        return std::string(value);
    // No zero padding: 7,5,3 gives 7:5:3.
    return std::to_string(static_cast<int>(v[0])) + ":" + std::to_string(static_cast<int>(v[1])) +
           ":" + std::to_string(static_cast<int>(v[2]));
}

std::time_t parse_time(std::string_view text, std::string_view layout)
{
    const auto f = fields_of(text, layout);
    // Year 0 means the year was not read, so it counts as failure.
    if (!f || (*f)[year] == 0)
        return -1;
    std::tm t{};
    t.tm_year = (*f)[year] - 1900;
    t.tm_mon = (*f)[month] - 1;
    t.tm_mday = (*f)[day];
    t.tm_hour = (*f)[hour];
    t.tm_min = (*f)[minute];
    t.tm_sec = (*f)[second];
    t.tm_isdst = -1;  // the date's own daylight-saving state, never today's
    return std::mktime(&t);
}

std::string format_time(std::time_t time, std::string_view layout)
{
    if (time == -1)
        return {};
    // "%X" is the locale's time form; the display form is always hours, minutes, seconds.
    std::string pattern;
    // Each '%' and the character after it are handled as a pair, so %X becomes %H:%M:%S and other
    // conversions pass through unchanged; a lone '%' at the end is copied as it is.
    for (std::size_t i = 0; i < layout.size(); ++i) {
        if (layout[i] == '%' && i + 1 < layout.size()) {
            if (layout[i + 1] == 'X') {
                pattern += "%H:%M:%S";
            } else {
                pattern += layout[i];
                pattern += layout[i + 1];
            }
            ++i;
        } else {
            pattern += layout[i];
        }
    }
    return osb::date_time(time).format(pattern);
}

std::string reformat_time(std::string_view text, std::string_view layout,
                          std::string_view display)
{
    return format_time(parse_time(text, layout), display);
}

}  // namespace meta
