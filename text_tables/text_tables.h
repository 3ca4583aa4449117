// The start of the UI text tables: both tables filled with their built-in English values.
#pragma once

#include "text_tables/command_table.h"
#include "text_tables/string_table.h"

namespace osb {

// build_command_table, then build_string_table. The tables also build themselves at their
// first use, so nothing depends on the order in which static objects start.
void init_text_tables();

}  // namespace osb
