// The string table: the user-interface texts by number (0 to 428), each with its key in
// translation files and its English text. Built from the rows of string_rows.h at its first
// use; the translation loader may change the texts. Readers copy the text they need.
// No lock guards it: it is built and translated before anything reads it.
#pragma once

#include <cstdint>
#include <string>

namespace osb {

struct string_entry {
    std::int32_t id = -1;
    std::string key;
    std::string text;  // UTF-8; may be empty, may hold line feeds and placeholders ("<count>")
};

// The row of id, writable. An id outside 0 to 428 gives a blank row (id -1) that belongs to
// no text, cleared at every such call, and a warning.
string_entry& string_table_entry(std::int32_t id);

// Fills every row with its built-in English text; translations made before are dropped.
void build_string_table();

// Releases the strings of every row, from the last row to the first (text, then key).
// The table stays empty until it is built again; the process exit releases it anyway.
void destroy_string_table();

}  // namespace osb
