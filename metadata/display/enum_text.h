// Tables that map a stored value text (a number or a letter, compared as text) to its
// English display name, for the Exif, TIFF and GPS display formatters.
#pragma once

#include <optional>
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

// The table a formatter uses for the tags of one key.
struct keyed_enum_table {
    std::string_view key;
    std::span<const enum_text> table;
};

// lookup_enum_text in the table of the first rule with the key; nothing when no rule has it.
[[nodiscard]] std::optional<std::string> lookup_keyed_enum_text(
    std::span<const keyed_enum_table> rules, std::string_view key, std::string_view value);

// Tables the TIFF formatter shares with the Exif formatter.
extern const std::span<const enum_text> compression_texts;
extern const std::span<const enum_text> orientation_texts;
extern const std::span<const enum_text> resolution_unit_texts;

}  // namespace meta
