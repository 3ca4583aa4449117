/*
 * Fills both tables with their built-in English values, commands first.
 */
#include "text_tables/text_tables.h"

namespace osb {

void init_text_tables() {
    build_command_table();
    build_string_table();
}

}  // namespace osb
