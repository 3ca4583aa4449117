/*
 * Keeps the command rows in one function-local static array that is filled from command_rows on
 * its first access. command_table_entry hands out writable references into that array, and the
 * translation loader writes through them. A call to build_command_table refills every row and so
 * drops those writes, while destroy_command_table empties the strings.
 */
#include "text_tables/command_table.h"

#include <array>
#include <cstddef>

#include "foundation/log.h"
#include "text_tables/command_rows.h"

namespace osb {
namespace {

using command_array = std::array<command_entry, command_count>;

void fill(command_array& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const command_row& from = command_rows[i];
        command_entry& to = rows[i];
        to.id = from.id;
        to.key = from.key;
        to.name = from.name;
        to.shortcut = from.shortcut;
    }
}

command_array& table() {
    static command_array rows = [] {
        command_array built;
        fill(built);
        return built;
    }();
    return rows;
}

}  // namespace

command_entry& command_table_entry(std::int32_t id) {
    if (id >= 0 && id < command_count) return table()[static_cast<std::size_t>(id)];
    logf(log_level::warning, "text_tables", "command id %d is outside the command table",
         static_cast<int>(id));
    // Every out-of-range id on a thread shares this one row, and it is reset at each call, so
    // writes through it never reach a later caller.
    thread_local command_entry blank;
    blank = command_entry{};
    return blank;
}

void build_command_table() {
    fill(table());
}

void destroy_command_table() {
    command_array& rows = table();
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        // Swapping with a fresh string gives the buffer back, which clear() would keep; the id is
        // left in place.
        std::string().swap(row->shortcut);
        std::string().swap(row->name);
        std::string().swap(row->key);
    }
}

}  // namespace osb
