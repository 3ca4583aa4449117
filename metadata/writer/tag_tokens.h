// Reading a tag's value text word by word for the metadata writer: the first word, a number
// with a C-style base prefix, and the ";"/","-separated lists of keywords and other arrays.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace meta {

// Removes the leading blanks (space, tab, line feed, carriage return) of value, then cuts the
// characters up to the next blank (or the end) off it into out.
void take_token(std::string& out, std::string& value);

// take_token, then the token as an unsigned number: "0x" hexadecimal, a leading "0" octal,
// else decimal. 0 for an empty token; empty for a token that is not such a number or whose
// value does not fit 32 bits.
[[nodiscard]] std::optional<std::uint32_t> take_number(std::string& value);

// The items of a list value, cut at each ";" or ",", one leading blank removed from each;
// items that are empty or blank are dropped.
std::vector<std::string> split_list(std::string_view value);

}  // namespace meta
