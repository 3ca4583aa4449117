/*
 * Reads numbers out of text by a small scanf-like layout, without any locale. scan_numbers keeps
 * one cursor in the layout and one in the text. Each conversion hands the text past its blanks,
 * cut to its width, to read_int or read_float, then advances the text cursor by the count they
 * report. The first failure ends the walk.
 */
#include "metadata/number_scan.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>

namespace meta {
namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An optional sign and digits at the front of field; consumed := the characters taken.
bool read_int(std::string_view field, double& value, std::size_t& consumed)
{
    std::size_t i = 0;
    const bool negative = !field.empty() && field[0] == '-';
    if (!field.empty() && (field[0] == '-' || field[0] == '+'))
        ++i;
    std::int64_t v = 0;
    const std::size_t first = i;
    for (; i < field.size() && is_digit(field[i]); ++i) {
        v = v * 10 + (field[i] - '0');
        // The bound INT_MAX + 1 admits the magnitude of INT_MIN before the sign is applied, and it
        // keeps v far from int64 overflow.
        if (v > static_cast<std::int64_t>(INT_MAX) + 1)
            return false;
    }
    // A sign with no digits after it, or no digits at all, reads nothing.
    if (i == first)
        return false;
    if (negative)
        v = -v;
    // Example: "2147483648" passes the loop but fails here, while "-2147483648" becomes INT_MIN
    // and is kept.
    if (v > INT_MAX || v < INT_MIN)
        return false;
    value = static_cast<double>(v);
    consumed = i;
    return true;
}

// An optional sign and a decimal fraction with an optional exponent.
bool read_float(std::string_view field, double& value, std::size_t& consumed)
{
    std::size_t i = 0;
    const bool negative = !field.empty() && field[0] == '-';
    if (!field.empty() && (field[0] == '-' || field[0] == '+'))
        ++i;
    // Only a digit, or a point followed by a digit, may start the number, so from_chars is never
    // handed "inf", "nan" or a bare point.
    const bool starts_number =
        i < field.size() &&
        (is_digit(field[i]) || (field[i] == '.' && i + 1 < field.size() && is_digit(field[i + 1])));
    if (!starts_number)
        return false;
    double v = 0;
    auto [ptr, ec] = std::from_chars(field.data() + i, field.data() + field.size(), v,
                                     std::chars_format::general);
    if (ec != std::errc{} || !std::isfinite(v))
        return false;
    value = negative ? -v : v;
    // The count includes the sign skipped before from_chars, since ptr is measured from the
    // field's start.
    consumed = static_cast<std::size_t>(ptr - field.data());
    return true;
}

}  // namespace

int scan_numbers(std::string_view text, std::string_view layout, std::span<double> values,
                 std::size_t* end)
{
    std::size_t t = 0;
    std::size_t count = 0;
    for (std::size_t l = 0; l < layout.size() && count < values.size();) {
        const char c = layout[l];
        // A '%' as the layout's last character falls through to the literal branch and must match
        // a '%' in the text.
        if (c == '%' && l + 1 < layout.size()) {
            std::size_t width = 0;
            for (++l; l < layout.size() && is_digit(layout[l]); ++l)
                width = width * 10 + static_cast<std::size_t>(layout[l] - '0');
            if (l >= layout.size())
                break;
            const char conversion = layout[l++];
            while (t < text.size() && is_blank(text[t]))
                ++t;
            std::string_view field = text.substr(t);
            // The width counts from the first non-blank character: with "%04d", "  20231231" gives
            // the field "2023".
            if (width > 0 && field.size() > width)
                field = field.substr(0, width);
            std::size_t consumed = 0;
            double v = 0;
            const bool ok = conversion == 'f' ? read_float(field, v, consumed)
                                              : conversion == 'd' && read_int(field, v, consumed);
            // Any conversion other than 'd' or 'f' also fails here.
            if (!ok)
                break;
            values[count++] = v;
            t += consumed;
        } else if (is_blank(c)) {
            while (t < text.size() && is_blank(text[t]))
                ++t;
            ++l;
        } else {
            if (t >= text.size() || text[t] != c)
                break;
            ++t;
            ++l;
        }
    }
    if (end)
        *end = t;
    return static_cast<int>(count);
}

}  // namespace meta
