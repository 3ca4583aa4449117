#include "desktop/sqlite_tables.h"

namespace osb::desktop_sql {

namespace {

enum class tables { none, some, unreadable };

tables count_tables(sql::connection& db) {
    sql::statement query(db, "SELECT count(*) FROM sqlite_master WHERE type='table';");
    if (!query.ok() || query.step() != sql::statement::step_result::row) return tables::unreadable;
    return query.column_int(0) > 0 ? tables::some : tables::none;
}

}  // namespace

bool open_with_tables(sql::connection& db, const std::string& path, const char* schema) {
    if (!db.open(path, sql::open_settings{.create = true, .busy_timeout_ms = busy_timeout_ms})) {
        return false;
    }
    // The usual open finds its tables and writes nothing, so it takes no write lock.
    tables found = count_tables(db);
    if (found == tables::none) {
        // Counted again under the write lock: two processes opening a new file at once make
        // the tables once.
        sql::transaction making(db);
        found = making.begun() ? count_tables(db) : tables::unreadable;
        if (found == tables::none) {
            found = db.execute(schema) && making.commit() ? tables::some : tables::unreadable;
        }
    }
    if (found == tables::unreadable) {
        // Closing on the way out of a failure already reported.
        (void)db.close();
        return false;
    }
    return true;
}

}  // namespace osb::desktop_sql
