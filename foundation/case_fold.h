// Names as volumes that ignore case (FAT, exFAT, NTFS) may take them for one: each character
// folded alone, one character for one ("ÉTÉ_1" and "été_1" fold alike, "Maße" and "Masse" do
// not). Folding only proposes; which of such names are one is the volume's to say (a lookup).
#pragma once

#include <string>
#include <string_view>

namespace osb {

// The text with each character replaced by its simple case folding, one character for one
// (never the full folding that makes "ß" of "ss" or "fi" of the ligature); a text that is not
// UTF-8 has only its ASCII letters folded.
std::string fold_case(std::string_view text);

// Whether the two texts are the same once folded.
[[nodiscard]] bool same_folded(std::string_view a, std::string_view b);

// The text with the case of its ASCII letters turned, upper to lower and lower to upper
// ("Été_1.jpg" -> "ÉTÉ_1.JPG"): every volume that ignores case takes that spelling for the text.
// A text without ASCII letters has its other letters turned by their simple case mapping
// ("été" -> "ÉTÉ"); a text that is not UTF-8 has only its ASCII letters turned.
std::string turned_case(std::string_view text);

}  // namespace osb
