// Tables that map a stored value text (a number or a letter, compared as text) to its
// English display name, for the Exif, TIFF and GPS display formatters.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace meta {

struct enum_text {
    std::string_view value;
    std::string_view text;
};

// The text of the entry whose value equals value exactly, else value unchanged.
std::string lookup_enum_text(std::span<const enum_text> table, std::string_view value);

// Tables the TIFF formatter shares with the Exif formatter.
extern const std::span<const enum_text> compression_texts;
extern const std::span<const enum_text> orientation_texts;
extern const std::span<const enum_text> resolution_unit_texts;

}  // namespace meta
