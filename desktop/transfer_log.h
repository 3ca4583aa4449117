// osb::db_transfered_file: the log of transferred files, an SQLite file of urls with a time
// stamp each, so that a later run can ask whether a file with that time stamp was transferred
// already. Urls are compared as exact, case-sensitive texts, byte for byte, also in a log
// whose url column another program declared with a case-blind collation.
#pragma once

#include <string>
#include <string_view>

#include "foundation/date_time.h"
#include "foundation/sqlite_db.h"

namespace osb {

// The file open_default opens; empty at start, and nothing in the program sets it.
extern std::string transfer_log_path;

class db_transfered_file {
  public:
    db_transfered_file();
    virtual ~db_transfered_file();
    db_transfered_file(const db_transfered_file&) = delete;
    db_transfered_file& operator=(const db_transfered_file&) = delete;

    // Opens the file, creating it when missing; a file without any table gets urls_table, one
    // with tables is left as it is. False when it cannot be opened ("Can't open database: %s")
    // or is not a database.
    [[nodiscard]] bool open(const std::string& path);
    // open of transfer_log_path; false when that is empty.
    [[nodiscard]] bool open_default();
    // True when a connection was open.
    [[nodiscard]] bool close();
    [[nodiscard]] bool is_open() const { return db_.is_open(); }

    // One more row for the url and the time's seconds (no duplicate test). False for an empty
    // url or the invalid time, which store nothing.
    [[nodiscard]] bool add(std::string_view url, const date_time& time);
    // Deletes every row of exactly this url and time; true also when none matched. False for
    // an empty url or the invalid time.
    [[nodiscard]] bool remove(std::string_view url, const date_time& time);
    // Whether a row of exactly this url and time exists. False for an empty url.
    [[nodiscard]] bool contains(std::string_view url, const date_time& time);

    // SQLite's result code of the last open or statement.
    int result_code() const { return db_.result_code(); }

  private:
    sql::connection db_;
};

}  // namespace osb
