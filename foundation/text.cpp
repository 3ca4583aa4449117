/*
 * Parses numbers with strtol and a C-locale strtod, formats them through std::to_string and
 * fixed_decimals, and does byte-wise ASCII case mapping, splitting, joining, replacing and list
 * operations on std::string. The helpers in the anonymous namespace share one lazily made C locale
 * and one byte-mapping loop that stops at the first zero byte. The format functions write into out
 * and return a length, and the *_to_string wrappers drop that length. append_strings and
 * list_difference copy their inputs first, so a caller may pass the same list as input and output.
 */
#include "foundation/text.h"

#include <locale.h>
#include <stdlib.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "foundation/fixed_format.h"

namespace osb {

namespace {

// The C locale as a locale object, so that parsing never depends on the process locale.
locale_t c_locale() {
    // newlocale runs once, on the first call, and its locale is never freed. If it fails, the null
    // is kept and text_to_double falls back to plain strtod, which reads the process locale.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// Base 10, with leading blanks and a sign accepted; a text with no leading digits gives 0.
long parse_long(const std::string& text) {
    // strtol saturates at LONG_MIN/LONG_MAX where atol would be undefined.
    return std::strtol(text.c_str(), nullptr, 10);
}

// Only 'A' to 'Z' change, so bytes of multi-byte UTF-8 characters pass through untouched.
char lower_byte(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
char upper_byte(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The output stops at the first zero byte, so to_upper of "ab\0c" gives "AB".
template <typename F>
std::string map_bytes(std::string_view text, F f) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\0') break;
        out.push_back(f(c));
    }
    return out;
}

}  // namespace

// Narrows the long result to int, e.g. "3000000000" gives INT_MAX where long is 64 bits.
int string_to_int(const std::string& text) {
    long v = parse_long(text);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

long string_to_long(const std::string& text) {
    return parse_long(text);
}

// With the C locale, "1.5" reads as 1.5 even when the process locale writes decimals with a comma.
double text_to_double(const std::string& text) {
    locale_t loc = c_locale();
    if (loc == static_cast<locale_t>(nullptr)) return std::strtod(text.c_str(), nullptr);
    return strtod_l(text.c_str(), nullptr, loc);
}

float string_to_float(const std::string& text) {
    return to_single(text_to_double(text));
}

// The zero padding goes after a minus sign and the width counts that sign: -7 with width 4 gives
// "-7", then two zeros inserted at index 1, so "-007". A width no larger than the text leaves it
// unchanged.
int format_int(int value, std::string& out, int width) {
    std::string s = std::to_string(value);
    if (width > 0 && static_cast<size_t>(width) > s.size()) {
        size_t digits_at = (s[0] == '-') ? 1 : 0;
        s.insert(digits_at, static_cast<size_t>(width) - s.size(), '0');
    }
    out = std::move(s);
    return static_cast<int>(out.size());
}

std::string int_to_string(int value, int width) {
    std::string out;
    format_int(value, out, width);
    return out;
}

// A precision of 0 or less falls back to six decimals.
int format_double(double value, std::string& out, int precision) {
    out = fixed_decimals(to_single(value), precision > 0 ? precision : 6);
    return static_cast<int>(out.size());
}

std::string double_to_string(double value, int precision) {
    std::string out;
    format_double(value, out, precision);
    return out;
}

// The returned count is taken before trimming: "2.500000" becomes "2.5" and returns 8, and
// "3.000000" becomes "3".
int format_float(float value, std::string& out, int precision) {
    out = fixed_decimals(value, precision > 0 ? precision : 6);
    int printed = static_cast<int>(out.size());
    while (!out.empty() && out.back() == '0') out.pop_back();
    if (!out.empty() && out.back() == '.') out.pop_back();
    return printed;
}

std::string float_to_string(float value, int precision) {
    std::string out;
    format_float(value, out, precision);
    return out;
}

std::string to_lower(std::string_view text) {
    return map_bytes(text, lower_byte);
}
std::string to_upper(std::string_view text) {
    return map_bytes(text, upper_byte);
}

// Both bytes go through upper_byte, so only ASCII letters compare case-blind.
bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper_byte(a[i]) != upper_byte(b[i])) return false;
    return true;
}

// A leading separator or two adjacent ones give empty pieces: "a,b,," gives "a", "b", "". With
// keep_separator the same text gives "a,", "b,", ",".
string_list split_at_char(std::string_view text, char separator, bool keep_separator) {
    string_list out;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != separator) continue;
        out.emplace_back(text.substr(start, i - start + (keep_separator ? 1 : 0)));
        start = i + 1;
    }
    if (start < text.size()) out.emplace_back(text.substr(start));
    return out;
}

// An empty separator skips the loop, so the whole text comes back as one piece. "a::b::" split at
// "::" gives "a", "b".
string_list split(std::string_view text, std::string_view separator) {
    string_list out;
    if (text.empty()) return out;
    size_t start = 0;
    if (!separator.empty()) {
        for (size_t at = text.find(separator); at != std::string_view::npos;
             at = text.find(separator, start)) {
            out.emplace_back(text.substr(start, at - start));
            start = at + separator.size();
        }
    }
    if (start < text.size()) out.emplace_back(text.substr(start));
    return out;
}

// Each round searches every non-empty separator from start and keeps the smallest position; the
// strict < keeps the earlier separator on a tie. "a, b;c" with {",", ";"} gives "a", " b", "c",
// and after trimming "a", "b", "c". When every separator is empty, the text comes back alone.
string_list split_any(std::string_view text, const string_list& separators) {
    string_list out;
    size_t start = 0;
    for (;;) {
        size_t best = std::string_view::npos;
        size_t best_len = 0;
        for (const std::string& sep : separators) {
            if (sep.empty()) continue;
            size_t at = text.find(sep, start);
            if (at < best) {
                best = at;
                best_len = sep.size();
            }
        }
        if (best == std::string_view::npos) break;
        out.emplace_back(text.substr(start, best - start));
        start = best + best_len;
    }
    if (start < text.size()) out.emplace_back(text.substr(start));
    if (out.empty()) out.emplace_back(text);
    for (std::string& piece : out)
        if (!piece.empty() && piece[0] == ' ') piece.erase(0, 1);
    return out;
}

// Both pieces are built before either output is assigned, so the outputs may own the text the view
// points into. An empty separator is found at 0: before becomes "" and after becomes the whole
// text.
void split_at_first(std::string_view text, std::string_view separator, std::string& before,
                    std::string& after) {
    size_t at = text.find(separator);
    if (at == std::string_view::npos) return;
    std::string b(text.substr(0, at));
    std::string a(text.substr(at + separator.size()));
    before = std::move(b);
    after = std::move(a);
}

// The separator goes only between items; an empty list gives "".
std::string join(const string_list& items, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out.append(separator);
        out.append(items[i]);
    }
    return out;
}

// Inserting a vector's own range into itself may reallocate in the middle of the insert, so
// appending a list to itself goes through a copy.
void append_strings(const string_list& from, string_list& to) {
    if (&from == &to) {
        string_list copy = from;
        to.insert(to.end(), copy.begin(), copy.end());
        return;
    }
    to.insert(to.end(), from.begin(), from.end());
}

void replace_all(std::string& text, std::string_view what, std::string_view with,
                 bool ignore_case) {
    if (what.empty()) return;
    // The search runs on a copy that stays aligned with the text byte for byte.
    std::string searched(what);
    std::string copy = text;
    if (ignore_case) {
        for (char& c : searched) c = lower_byte(c);
        for (char& c : copy) c = lower_byte(c);
    }
    size_t at = copy.find(searched);
    while (at != std::string::npos) {
        text.replace(at, searched.size(), with);
        copy.replace(at, searched.size(), with);
        const size_t previous = at;
        // inserted_end stops a match that exists only in the new text. With "a" replaced by "ba"
        // in "a", the text becomes "ba", and the next "a" at 1 ends at 2, which is not past
        // inserted_end. The loop breaks instead of growing forever.
        const size_t inserted_end = at + with.size();
        // Every occurrence before the replaced one would have been found first, so the
        // next one from the start cannot begin before previous - |what| + 1.
        size_t from = previous + 1 > searched.size() ? previous + 1 - searched.size() : 0;
        at = copy.find(searched, from);
        if (at == std::string::npos || at <= previous) break;
        if (at + searched.size() <= inserted_end) break;  // wholly inside the inserted text
    }
}

// Items are gathered from text first, then each is removed from the first place remaining holds
// open plus item, along with close's length. "x[a]y[b" with "[" and "]" gives items "a" and "b"
// and rest "xy". An empty open gives no items and rest equal to text.
string_list extract_between(std::string_view text, std::string_view open, std::string_view close,
                            std::string& rest) {
    string_list items;
    std::string remaining(text);
    size_t at = open.empty() ? std::string_view::npos : text.find(open);
    while (at != std::string_view::npos) {
        size_t inner = at + open.size();
        size_t end = close.empty() ? std::string_view::npos : text.find(close, inner);
        if (end == std::string_view::npos) {
            items.emplace_back(text.substr(inner));
            break;
        }
        items.emplace_back(text.substr(inner, end - inner));
        at = text.find(open, end + close.size());
    }
    for (const std::string& item : items) {
        std::string marked = std::string(open) + item;
        size_t pos = remaining.find(marked);
        if (pos == std::string::npos) continue;
        remaining.erase(pos, marked.size() + close.size());  // erase clips at the end
    }
    rest = std::move(remaining);
    return items;
}

bool list_contains(const string_list& items, std::string_view item) {
    for (const std::string& s : items)
        if (s == item) return true;
    return false;
}

// The erase takes the first equal entry in removed, which may be one it held before the call. New
// {a,c} and old {a,b} turn an empty removed into {b} and add {c}. New {a,a} and old {a} give
// nothing in either list.
void list_difference(const string_list& new_items, const string_list& old_items,
                     string_list& removed, string_list& added) {
    const string_list old_copy = old_items;  // the outputs may alias the inputs
    const string_list new_copy = new_items;
    append_strings(old_copy, removed);
    for (const std::string& item : new_copy) {
        if (!list_contains(old_copy, item)) {
            added.push_back(item);
            continue;
        }
        for (auto it = removed.begin(); it != removed.end(); ++it) {
            if (*it == item) {
                removed.erase(it);
                break;
            }
        }
    }
}

}  // namespace osb
