// Locale-free reading of the numbers in a metadata value text with a small scanf-like
// layout ("%d/%d", "%d,%d,%f", "%04d:%02d:%02d %02d:%02d:%02d" ...).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace meta {

// Reads text as sscanf reads it with layout in the C locale. The layout holds "%d",
// "%<width>d", "%f", blanks and other characters: a conversion skips leading blanks and
// takes an optional sign and digits (for "%f" a decimal fraction with an optional
// exponent), never more characters than its width; a blank takes any run of blanks; any
// other character must match itself. Stops at the first mismatch, at an integer beyond
// the range of int and when values is full; returns how many numbers were stored.
// end, when given, receives the position in text where the reading stopped.
int scan_numbers(std::string_view text, std::string_view layout, std::span<double> values,
                 std::size_t* end = nullptr);

}  // namespace meta
