// Reading a database file back with the sqlite3 shell, an outside reader.
#pragma once

#include <string>

#include "tests/common/command_output.h"

namespace osb::test {

// The sqlite3 shell's answer to a query on the file (standard error included). Queries hold no
// double quote.
inline std::string sqlite_cli(const std::string& file, const std::string& query) {
    return run_command("sqlite3 -batch " + shell_quoted(file) + " \"" + query + "\" 2>&1");
}

}  // namespace osb::test
