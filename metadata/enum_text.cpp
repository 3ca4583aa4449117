/*
 * Looks up a stored value in a display-name table: the first exact text match wins, otherwise the
 * value is returned unchanged.
 */
#include "metadata/enum_text.h"

namespace meta {

std::string lookup_enum_text(std::span<const enum_text> table, std::string_view value)
{
    for (const enum_text& e : table)
        if (e.value == value)
            return std::string(e.text);
    return std::string(value);
}

}  // namespace meta
