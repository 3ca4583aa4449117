// The command table: the user-interface commands by number (0 to 187), each with its key in
// translation files, its display name and its keyboard shortcut. Built from the rows of
// command_rows.h at its first use; the translation loader may change names and shortcuts.
// No lock guards it: it is built and translated before anything reads it.
#pragma once

#include <cstdint>
#include <string>

namespace osb {

struct command_entry {
    std::int32_t id = -1;
    std::string key;
    std::string name;      // UTF-8; empty when the command has no name
    std::string shortcut;  // e.g. "<cmd><shift><E>"; empty when the command has none
};

// The row of id, writable. An id outside 0 to 187 gives a blank row (id -1) that belongs to
// no command, cleared at every such call, and a warning.
command_entry& command_table_entry(std::int32_t id);

// Fills every row with its built-in English values; translations made before are dropped.
void build_command_table();

// Releases the strings of every row, from the last row to the first (shortcut, name, key).
// The table stays empty until it is built again; the process exit releases it anyway.
void destroy_command_table();

}  // namespace osb
