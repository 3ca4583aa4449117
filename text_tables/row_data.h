// What the built-in rows of the command and string tables are written with: a marker for a
// row whose English words are not known yet (the row shows its own key in their place), and
// the list of such rows, worked out when the program is compiled.
#pragma once

#include <array>
#include <cstddef>

namespace osb {

// Written in place of a name or text that is still to come; the row then holds its key.
struct key_stand_in_t {};
inline constexpr key_stand_in_t key_stand_in{};

// The ids of the rows written with key_stand_in, in id order. The count is part of the type,
// so a row added or lost without the count changing stops the build.
template <std::size_t count, typename Rows>
consteval std::array<int, count> stand_in_ids(const Rows& rows) {
    std::array<int, count> ids{};
    std::size_t found = 0;
    for (const auto& row : rows) {
        if (!row.stand_in) continue;
        if (found == count) throw "more stand-in rows than counted";
        ids[found++] = row.id;
    }
    if (found != count) throw "fewer stand-in rows than counted";
    return ids;
}

}  // namespace osb
