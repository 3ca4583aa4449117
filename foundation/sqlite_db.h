// The one small SQLite layer of the program: an owned connection, prepared statements whose
// values are only ever bound (never pasted into statement text), and transactions that begin
// IMMEDIATE and roll back unless committed. Failures are results; their reasons go to the log
// as "Can't open database: %s" and "SQL error: %s" under the subsystem the connection names.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace osb::sql {

// Escapes the LIKE wildcards "%" and "_" (and the escape character "\") of a text, for a
// pattern used with ESCAPE '\'.
std::string escape_like(std::string_view text);

// A value to bind, for statements whose parameters are collected before they are prepared.
using value = std::variant<std::string, std::int64_t, double>;

struct open_settings {
    bool read_only = false;    // else read and write
    bool create = false;       // create a missing file (read and write only)
    bool wal = false;          // journal_mode=WAL with synchronous=NORMAL
    int busy_timeout_ms = 0;   // how long a statement waits for another connection's lock
};

class connection {
  public:
    // subsystem: the name the connection's log lines carry.
    explicit connection(std::string_view subsystem);
    ~connection();
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;

    // Opens the file (closing an earlier connection first). On failure logs
    // "Can't open database: %s", keeps nothing open and answers false.
    [[nodiscard]] bool open(const std::string& path, const open_settings& settings);
    // True when a connection was open.
    [[nodiscard]] bool close();
    [[nodiscard]] bool is_open() const { return db_ != nullptr; }

    // Runs statement text without parameters (schema, pragmas); several statements may
    // follow each other. Logs "SQL error: %s" and answers false on failure.
    [[nodiscard]] bool execute(const char* sql);
    // Whether the file holds a table of that name.
    [[nodiscard]] bool has_table(std::string_view name);

    // The result code of the last call and SQLite's text for the connection's last error.
    int result_code() const { return result_; }
    std::string error_text() const;
    std::int64_t last_insert_rowid() const;
    // Rows changed by the last finished statement.
    int changes() const;

    sqlite3* handle() const { return db_.get(); }
    std::string_view subsystem() const { return subsystem_; }

    // Records a result; logs "SQL error: %s" when it is a failure. Used by statement.
    void note_result(int result);

  private:
    struct closer {
        void operator()(sqlite3* db) const;
    };
    std::unique_ptr<sqlite3, closer> db_;
    std::string subsystem_;
    int result_ = 0;
};

// A prepared statement of one connection; parameters are numbered from 1.
class statement {
  public:
    enum class step_result { row, done, error };

    // Prepares the text; ok() tells whether it could be (the failure is logged).
    statement(connection& db, std::string_view sql);
    ~statement();
    statement(const statement&) = delete;
    statement& operator=(const statement&) = delete;

    [[nodiscard]] bool ok() const { return ok_; }

    // Binding: a failure makes the statement fail at its next step.
    statement& bind(int index, std::string_view text);
    statement& bind(int index, std::int64_t value);
    statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    statement& bind(int index, double value);
    statement& bind_null(int index);
    statement& bind_value(int index, const value& v);
    int parameter_count() const;

    [[nodiscard]] step_result step();
    // Steps to the end: true when the statement finished without error.
    [[nodiscard]] bool run();
    // Ready to step again, bindings kept.
    void reset();
    void clear_bindings();

    std::string column_text(int column) const;
    std::int64_t column_int(int column) const;
    double column_double(int column) const;
    [[nodiscard]] bool column_is_null(int column) const;

  private:
    struct finalizer {
        void operator()(sqlite3_stmt* statement) const;
    };
    connection& db_;
    std::unique_ptr<sqlite3_stmt, finalizer> statement_;
    bool ok_ = false;
    int bind_failure_ = 0;  // the first failed bind's code, reported by step
};

// A limit on the time the connection's statements may run while it lives: past it, the
// running statement stops with SQLITE_INTERRUPT (its step answers an error) and the
// connection stays usable. One limit per connection at a time.
class time_limit {
  public:
    time_limit(connection& db, std::chrono::steady_clock::duration limit);
    ~time_limit();
    time_limit(const time_limit&) = delete;
    time_limit& operator=(const time_limit&) = delete;

    // Whether a statement was stopped because the limit had passed.
    [[nodiscard]] bool expired() const { return expired_; }

  private:
    static int check(void* self);

    connection& db_;
    std::chrono::steady_clock::time_point end_;
    bool expired_ = false;
};

// BEGIN IMMEDIATE on construction: the write lock is taken at once, so two connections never
// both read "absent" and then both write. Destroyed without a successful commit, it rolls back.
class transaction {
  public:
    explicit transaction(connection& db);
    ~transaction();
    transaction(const transaction&) = delete;
    transaction& operator=(const transaction&) = delete;

    [[nodiscard]] bool begun() const { return begun_; }
    // COMMIT; false (and rolled back) when the commit fails or the transaction never began.
    [[nodiscard]] bool commit();
    void rollback();

  private:
    connection& db_;
    bool begun_ = false;
};

}  // namespace osb::sql
