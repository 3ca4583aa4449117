/*
 * Linear searches of the display tables: the first entry or rule that matches exactly wins, an
 * unmatched value comes back as itself, and an unmatched key gives nothing.
 */
#include "metadata/display/enum_text.h"

namespace meta {

std::string lookup_enum_text(std::span<const enum_text> table, std::string_view value)
{
    for (const enum_text& e : table)
        if (e.value == value)
            return std::string(e.text);
    return std::string(value);
}

std::optional<std::string> lookup_keyed_enum_text(std::span<const keyed_enum_table> rules,
                                                  std::string_view key, std::string_view value)
{
    for (const keyed_enum_table& r : rules)
        if (r.key == key)
            return lookup_enum_text(r.table, value);
    return std::nullopt;
}

}  // namespace meta
