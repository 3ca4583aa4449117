// How the catalogue and the transfer log open their SQLite files: read and write, created when
// missing, with a busy timeout so that a second writer waits for the first, and with their
// tables made only in a file that holds no table at all (a new file, or one left bare by an
// interrupted first open). A file that holds other tables is left exactly as it is.
#pragma once

#include <string>

#include "foundation/sqlite_db.h"

namespace osb::desktop_sql {

// How long a statement waits for another connection's lock before it fails.
inline constexpr int busy_timeout_ms = 10'000;

// Opens the file; when it has no table, runs the schema statements in one transaction. False,
// with nothing left open, when the file cannot be opened or read as a database or the tables
// could not be made (the reason is in the log).
[[nodiscard]] bool open_with_tables(sql::connection& db, const std::string& path,
                                    const char* schema);

}  // namespace osb::desktop_sql
