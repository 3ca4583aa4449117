// Text helpers: number parsing and formatting, ASCII case conversion, splitting,
// joining, replacing and small list operations over UTF-8 std::string texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace osb {

using string_list = std::vector<std::string>;

// Number parsing as the C library's atoi/atof/atol read a text, but always with the
// C locale's decimal point; a text that does not start with a number gives 0.
// Integers outside the result type's range are clamped to it.
int string_to_int(const std::string& text);
long string_to_long(const std::string& text);
float string_to_float(const std::string& text);  // atof rounded to single precision
double text_to_double(const std::string& text);

// "%d", or "%0<width>d" for a positive width. out := the text; returns its length.
int format_int(int value, std::string& out, int width = 0);
std::string int_to_string(int value, int width = 0);

// "%.<precision>f", or "%f" (six decimals) when precision is 0 or less. The value is
// rounded to single precision first. out := the text; returns its length.
int format_double(double value, std::string& out, int precision = 0);
std::string double_to_string(double value, int precision = 0);

// As format_double, then trailing "0"s and a trailing "." are removed from out.
// Returns the length of the text before that trimming.
int format_float(float value, std::string& out, int precision = 0);
std::string float_to_string(float value, int precision = 0);

// Per-byte ASCII case conversion of the text up to its first zero byte.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);
// The texts are equal byte for byte but for ASCII case (every byte compared, zero bytes too).
[[nodiscard]] bool same_ignoring_ascii_case(std::string_view a, std::string_view b);

// Cuts at every separator character. keep_separator leaves it at the end of its piece.
// A trailing separator adds no empty piece; an empty text gives an empty list.
string_list split_at_char(std::string_view text, char separator, bool keep_separator = false);

// Cuts at every occurrence of separator. Empty pieces stay, except after the last
// occurrence; a text without the separator gives itself; an empty text gives no piece.
string_list split(std::string_view text, std::string_view separator);

// Cuts at whichever separator occurs first (the earlier one in the list on a tie), then
// removes one leading blank from each piece. An empty text gives one empty piece.
string_list split_any(std::string_view text, const string_list& separators);

// before/after := the text before and behind the first occurrence of separator;
// both keep their values when it does not occur.
void split_at_first(std::string_view text, std::string_view separator, std::string& before,
                    std::string& after);

std::string join(const string_list& items, std::string_view separator);
void append_strings(const string_list& from, string_list& to);

// Replaces occurrences of what by with, left to right. After each replacement the search
// restarts; it stops at the first occurrence that does not begin behind the previous
// replacement or that lies wholly inside the text just inserted. So "//" -> "/" turns
// "a//b//c" into "a/b/c" but "a///b" into "a//b". An empty what changes nothing.
void replace_all(std::string& text, std::string_view what, std::string_view with,
                 bool ignore_case = false);

// The texts between open and close markers (an unclosed last one runs to the end);
// rest := the text with the marked parts removed.
string_list extract_between(std::string_view text, std::string_view open, std::string_view close,
                            std::string& rest);

[[nodiscard]] bool list_contains(const string_list& items, std::string_view item);

// Appends old_items to removed, then for each new item: appends it to added when it is
// not among old_items, else takes its first equal out of removed.
void list_difference(const string_list& new_items, const string_list& old_items,
                     string_list& removed, string_list& added);

}  // namespace osb
