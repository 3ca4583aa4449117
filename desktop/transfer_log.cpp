/*
 * The transfer log's rows are kept through one SQLite connection. open goes through
 * open_with_tables with a one-table schema. add, remove and contains each prepare a statement that
 * binds the url and the time in whole seconds. COLLATE BINARY in the comparisons keeps url
 * matching byte for byte whatever collation the column was declared with.
 */
#include "desktop/transfer_log.h"

#include <cstdint>

#include "desktop/sqlite_tables.h"

namespace osb {

std::string transfer_log_path;

namespace {

constexpr const char* schema =
    "CREATE TABLE urls_table (url_id INTEGER PRIMARY KEY, url TEXT, created_datetime INTEGER);";

// The value is cast to a 64-bit integer for the INTEGER column created_datetime.
std::int64_t seconds(const date_time& time) {
    return static_cast<std::int64_t>(time.value());
}

}  // namespace

db_transfered_file::db_transfered_file() : db_("desktop") {}

db_transfered_file::~db_transfered_file() = default;

bool db_transfered_file::open(const std::string& path) {
    return desktop_sql::open_with_tables(db_, path, schema);
}

bool db_transfered_file::open_default() {
    if (transfer_log_path.empty()) return false;
    return open(transfer_log_path);
}

bool db_transfered_file::close() {
    return db_.close();
}

bool db_transfered_file::add(std::string_view url, const date_time& time) {
    // Nothing is prepared without an open connection, a url and a valid time.
    if (url.empty() || !time.is_valid() || !db_.is_open()) return false;
    sql::statement insert(db_, "INSERT INTO urls_table (url, created_datetime) VALUES (?1, ?2);");
    insert.bind(1, url).bind(2, seconds(time));
    return insert.run();
}

bool db_transfered_file::remove(std::string_view url, const date_time& time) {
    if (url.empty() || !time.is_valid() || !db_.is_open()) return false;
    sql::statement erase(db_, "DELETE FROM urls_table WHERE url COLLATE BINARY = ?1"
                         " AND created_datetime = ?2;");
    erase.bind(1, url).bind(2, seconds(time));
    return erase.run();
}

// Unlike add and remove, this does not test the time's validity. Only whether a first row comes
// back matters.
bool db_transfered_file::contains(std::string_view url, const date_time& time) {
    if (url.empty() || !db_.is_open()) return false;
    sql::statement query(db_,
                         "SELECT url_id FROM urls_table WHERE url COLLATE BINARY = ?1"
                         " AND created_datetime = ?2;");
    query.bind(1, url).bind(2, seconds(time));
    return query.step() == sql::statement::step_result::row;
}

}  // namespace osb
