// Locale-free printing of a double with a fixed number of decimals, as printf's "%.Nf"
// prints it in the C locale, into a text sized to fit (no fixed buffer).
#pragma once

#include <string>

namespace osb {

// decimals below 0 count as 0.
std::string fixed_decimals(double value, int decimals);

// value rounded to single precision; magnitudes beyond the float range give an infinity.
float to_single(double value);

}  // namespace osb
