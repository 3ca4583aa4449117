/*
 * Keeps the text rows in one function-local static array that is filled from string_rows on its
 * first access. string_table_entry hands out writable references into it for the translation
 * loader. A call to build_string_table copies the built-in texts back over any translation, and
 * destroy_string_table empties the strings.
 */
#include "text_tables/string_table.h"

#include <array>
#include <cstddef>

#include "foundation/log.h"
#include "text_tables/string_rows.h"

namespace osb {
namespace {

using string_array = std::array<string_entry, string_count>;

void fill(string_array& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const string_row& from = string_rows[i];
        string_entry& to = rows[i];
        to.id = from.id;
        to.key = from.key;
        to.text = from.text;
    }
}

string_array& table() {
    static string_array rows = [] {
        string_array built;
        fill(built);
        return built;
    }();
    return rows;
}

}  // namespace

string_entry& string_table_entry(std::int32_t id) {
    if (id >= 0 && id < string_count) return table()[static_cast<std::size_t>(id)];
    logf(log_level::warning, "text_tables", "text id %d is outside the string table",
         static_cast<int>(id));
    // One row per thread serves every out-of-range id, and it is cleared at each call so earlier
    // writes through it do not show through.
    thread_local string_entry blank;
    blank = string_entry{};
    return blank;
}

void build_string_table() {
    fill(table());
}

void destroy_string_table() {
    string_array& rows = table();
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        // Swapping with a fresh string releases the buffer rather than only clearing it; the id
        // stays.
        std::string().swap(row->text);
        std::string().swap(row->key);
    }
}

}  // namespace osb
