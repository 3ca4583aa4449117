// The text form of the adjustment filters and their parameter records: tagged
// tokens ("<rgb_filter> 1 <contrast> 10 </contrast> ...") each followed by one
// space. Numbers are written with up to six significant digits and read back
// without regard to the stream's locale; tags are read and not compared. A value
// that cannot be read (not-a-number and infinities included) leaves its member
// as it was and fails the stream, and nothing after it is read.
#pragma once

#include <istream>
#include <ostream>

#include "imaging/develop/filter_parameters.h"
#include "imaging/develop/hsl_filter.h"
#include "imaging/develop/rgb_filter.h"

namespace pix {

std::ostream& operator<<(std::ostream& out, const hsl_parameters& p);
std::ostream& operator<<(std::ostream& out, const level_parameters& p);
std::ostream& operator<<(std::ostream& out, const curve_parameters& p);
std::ostream& operator<<(std::ostream& out, const color_balance_parameters& p);
std::ostream& operator<<(std::ostream& out, const unsharp_mask_parameters& p);
std::ostream& operator<<(std::ostream& out, const soften_parameters& p);
std::ostream& operator<<(std::ostream& out, const vignetting_parameters& p);
std::ostream& operator<<(std::ostream& out, const hsl_filter& f);
std::ostream& operator<<(std::ostream& out, const rgb_filter& f);

std::istream& operator>>(std::istream& in, hsl_parameters& p);
std::istream& operator>>(std::istream& in, level_parameters& p);
std::istream& operator>>(std::istream& in, curve_parameters& p);
std::istream& operator>>(std::istream& in, color_balance_parameters& p);
std::istream& operator>>(std::istream& in, unsharp_mask_parameters& p);
std::istream& operator>>(std::istream& in, soften_parameters& p);
std::istream& operator>>(std::istream& in, vignetting_parameters& p);
std::istream& operator>>(std::istream& in, hsl_filter& f);
std::istream& operator>>(std::istream& in, rgb_filter& f);

}  // namespace pix
