// Names compared as volumes that ignore case compare them (FAT, exFAT, NTFS): by their letters'
// Unicode case folding, not ASCII alone ("ÉTÉ_1.JPG" and "été_1.xmp" share a stem there).
#pragma once

#include <string>
#include <string_view>

namespace osb {

// The text with its letters folded to one case (Unicode case folding); a text that is not
// UTF-8 has only its ASCII letters folded.
std::string fold_case(std::string_view text);

// Whether the two texts are the same once folded.
[[nodiscard]] bool same_folded(std::string_view a, std::string_view b);

// The text with the case of every letter turned, upper to lower and lower to upper
// ("Été_1.jpg" -> "éTÉ_1.JPG"); a text that is not UTF-8 has only its ASCII letters turned.
std::string turned_case(std::string_view text);

}  // namespace osb
