// Names as volumes that ignore case (FAT, exFAT, NTFS) may take them for one: each character
// folded alone, one character for one ("ÉTÉ_1" and "été_1" fold alike, "Maße" and "Masse" do
// not). Folding only proposes; which of such names are one is the volume's to say (a lookup).
#pragma once

#include <string>
#include <string_view>

namespace osb {

// The text with each character replaced by the one that stands for its case pair, one
// character for one: a letter and its simple case mapping where each maps to the other ("é"
// and "É"), the Roman numerals and the circled letters with their small forms, and the final
// sigma with the sigma; so that two names the up-case table of an exFAT or NTFS volume takes
// for one fold alike. Never the full folding that makes "ss" of "ß" or "fi" of the ligature,
// nor a sign folded with the letter it maps to one way only (the Kelvin sign and "k", the
// micro sign and "μ", "ı" and "i", "ſ" and "s"), which those volumes keep apart. A text that is
// not UTF-8 has only its ASCII letters folded.
std::string fold_case(std::string_view text);

// Whether the two texts are the same once folded.
[[nodiscard]] bool same_folded(std::string_view a, std::string_view b);

// The text with the case of its ASCII letters turned, upper to lower and lower to upper
// ("Été_1.jpg" -> "ÉTÉ_1.JPG"): every volume that ignores case takes that spelling for the text.
// A text without ASCII letters has each character of a case pair (as fold_case pairs them, the
// final sigma left alone) turned into the other ("été" -> "ÉTÉ"); a text that is not UTF-8 has
// only its ASCII letters turned.
std::string turned_case(std::string_view text);

}  // namespace osb
