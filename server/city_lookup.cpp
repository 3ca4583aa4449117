/*
 * Finds a city's latitude and longitude, as text, in a read-only SQLite database. The country name
 * is first turned into a code through table country_code, then city and code select a row of
 * city_gps. Both lookups go through run_query, which binds each text as a LIKE pattern with '\',
 * '%' and '_' escaped, so a name matches only itself (ASCII case aside, as SQLite's LIKE ignores
 * it). db_city_to_gps keeps one connection open between lookups and the last SQLite result code in
 * result_.
 */
#include "server/city_lookup.h"

#include <sqlite3.h>

#include <cstdio>
#include <vector>

#include "foundation/file_queries.h"
#include "foundation/log.h"
#include "foundation/standard_folders.h"

namespace osb {

// open_default replaces this with the file in the pictures folder before it checks that the file
// exists.
std::string city_database_path = "city2gps.sql";

namespace {

struct statement_finalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using statement_ptr = std::unique_ptr<sqlite3_stmt, statement_finalizer>;

std::string column_text(sqlite3_stmt* statement, int column) {
    // A NULL column and empty text both give "". The length is read after the text, so a NUL byte
    // inside the value is kept.
    const unsigned char* text = sqlite3_column_text(statement, column);
    if (!text) return std::string();  // NULL
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

// Runs the statement with the texts bound to ?1, ?2, ... as LIKE patterns; calls row for each
// result row until it answers false. Errors print "SQL error: %s\n".
template <typename Row>
int run_query(sqlite3* db, const char* sql, const std::vector<std::string>& texts, Row row) {
    sqlite3_stmt* raw = nullptr;
    int result = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    // The statement is owned even when preparing failed (raw is then null), so every return
    // finalizes it.
    statement_ptr statement(raw);
    if (result == SQLITE_OK) {
        // Binding stops at the first failure. The code it leaves in result keeps the step loop
        // below from running.
        for (std::size_t i = 0; i < texts.size() && result == SQLITE_OK; ++i) {
            const std::string pattern = escape_like(texts[i]);
            // SQLITE_TRANSIENT makes SQLite copy the pattern, which dies at the end of this
            // iteration.
            result = sqlite3_bind_text(statement.get(), static_cast<int>(i + 1), pattern.data(),
                                       static_cast<int>(pattern.size()), SQLITE_TRANSIENT);
        }
    }
    while (result == SQLITE_OK || result == SQLITE_ROW) {
        result = sqlite3_step(statement.get());
        // A row callback answering false leaves result at SQLITE_ROW, which the check below does
        // not treat as an error.
        if (result != SQLITE_ROW || !row(statement.get())) break;
    }
    if (result != SQLITE_OK && result != SQLITE_ROW && result != SQLITE_DONE) {
        osb::logf(osb::log_level::warning, "server", "SQL error: %s", sqlite3_errmsg(db));
    }
    return result;
}

}  // namespace

// Example: "100%_x" becomes "100\%\_x", which with ESCAPE '\' matches only that text.
std::string escape_like(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\' || c == '%' || c == '_') out += '\\';
        out += c;
    }
    return out;
}

void db_city_to_gps::closer::operator()(sqlite3* db) const {
    sqlite3_close(db);
}

db_city_to_gps::~db_city_to_gps() = default;

bool db_city_to_gps::open_default() {
    std::string pictures;
    if (!pictures_folder(pictures)) return false;
    city_database_path = pictures + "/city2gps.sql";
    if (!file_exists(city_database_path)) return false;
    return open(city_database_path);
}

bool db_city_to_gps::open(const std::string& path) {
    // Closing first means a failed open leaves no database open.
    close();
    sqlite3* raw = nullptr;
    result_ = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    // sqlite3_open_v2 may hand back a handle even when it fails. Owning it here closes it, after
    // its message has been taken for the log.
    std::unique_ptr<sqlite3, closer> db(raw);
    if (result_ != SQLITE_OK) {
        osb::logf(osb::log_level::error, "server", "Can't open database: %s",
                  raw ? sqlite3_errmsg(raw) : sqlite3_errstr(result_));
        return false;
    }
    db_ = std::move(db);
    return true;
}

bool db_city_to_gps::close() {
    // Returns false when nothing was open.
    if (!db_) return false;
    db_.reset();
    return true;
}

bool db_city_to_gps::get_gps_from_city(const std::string& country, const std::string& city,
                                       std::string& latitude, std::string& longitude) {
    if (!db_) return false;
    // The country's code: with several rows the last one wins.
    std::string code;
    result_ = run_query(db_.get(),
                        "SELECT code FROM country_code WHERE country LIKE ?1 ESCAPE '\\';",
                        {country}, [&](sqlite3_stmt* row) {
                            code = column_text(row, 0);
                            return true;
                        });
    bool found = false;
    // With no country row, code stays empty, and the pattern then matches only rows whose country
    // is empty. latitude and longitude are left untouched unless a row is found.
    result_ = run_query(db_.get(),
                        "SELECT latitude, longitude FROM city_gps "
                        "WHERE city LIKE ?1 ESCAPE '\\' AND country LIKE ?2 ESCAPE '\\';",
                        {city, code}, [&](sqlite3_stmt* row) {
                            latitude = column_text(row, 0);
                            longitude = column_text(row, 1);
                            found = true;
                            return false;  // the first row serves
                        });
    return found;
}

}  // namespace osb
