/*
 * Thin owners over the SQLite C API. connection holds the sqlite3 handle, records the latest
 * result code in result_ and logs errors under its subsystem name. statement prepares against a
 * connection, keeps the first bind failure and reports it at step; transaction begins an immediate
 * transaction and rolls it back unless committed; time_limit installs a progress handler that
 * interrupts statements past a deadline. statements, transactions and time limits hold a reference
 * to their connection, so they must end before it does.
 */
#include "foundation/sqlite_db.h"

#include <sqlite3.h>

#include "foundation/log.h"

namespace osb::sql {

// Example: 50%_a\b becomes 50\%\_a\\b. The query using it must say ESCAPE '\', since LIKE has no
// escape character by default.
std::string escape_like(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\' || c == '%' || c == '_') out += '\\';
        out += c;
    }
    return out;
}

// ---- connection ----

void connection::closer::operator()(sqlite3* db) const {
    // Statements and transactions are owned by scopes inside the connection's life, so
    // nothing is left to finalize; sqlite3_close_v2 copes if something still is.
    sqlite3_close_v2(db);
}

connection::connection(std::string_view subsystem) : subsystem_(subsystem) {}

connection::~connection() = default;

bool connection::open(const std::string& path, const open_settings& settings) {
    // Closing what is not open answers false, which is not news here.
    (void)close();
    int flags = settings.read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (!settings.read_only && settings.create) flags |= SQLITE_OPEN_CREATE;
    // One connection per object and thread: SQLite's own mutexes on the connection stay on,
    // which costs little.
    flags |= SQLITE_OPEN_FULLMUTEX;
    sqlite3* raw = nullptr;
    result_ = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    // sqlite3_open_v2 can hand back a handle even when it fails; owning it at once closes it on
    // the error return too.
    std::unique_ptr<sqlite3, closer> db(raw);
    if (result_ != SQLITE_OK) {
        osb::logf(log_level::error, subsystem_, "Can't open database: %s",
                  raw ? sqlite3_errmsg(raw) : sqlite3_errstr(result_));
        return false;
    }
    sqlite3_extended_result_codes(raw, 1);
    if (settings.busy_timeout_ms > 0) sqlite3_busy_timeout(raw, settings.busy_timeout_ms);
    db_ = std::move(db);
    if (settings.wal && !settings.read_only) {
        // The journal mode answers a row; a file that cannot change to WAL (a read-only
        // folder, say) keeps its mode, which is not an error.
        statement mode(*this, "PRAGMA journal_mode=WAL;");
        if (mode.ok()) (void)mode.run();
        // Best effort, like the journal mode: the default is only slower.
        (void)execute("PRAGMA synchronous=NORMAL;");
    }
    return true;
}

bool connection::close() {
    if (!db_) return false;
    db_.reset();
    return true;
}

bool connection::execute(const char* sql) {
    if (!db_) return false;
    char* error = nullptr;
    // sqlite3_exec runs the statements in sql in turn and stops at the first error; its message is
    // allocated by SQLite, hence sqlite3_free below.
    result_ = sqlite3_exec(db_.get(), sql, nullptr, nullptr, &error);
    if (result_ != SQLITE_OK) {
        osb::logf(log_level::warning, subsystem_, "SQL error: %s",
                  error ? error : sqlite3_errstr(result_));
    }
    sqlite3_free(error);
    return result_ == SQLITE_OK;
}

bool connection::has_table(std::string_view name) {
    // Only tables match, not views or indexes.
    statement query(*this, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1;");
    query.bind(1, name);
    return query.ok() && query.step() == statement::step_result::row;
}

std::string connection::error_text() const {
    return db_ ? sqlite3_errmsg(db_.get()) : std::string("no database open");
}

std::int64_t connection::last_insert_rowid() const {
    return db_ ? sqlite3_last_insert_rowid(db_.get()) : 0;
}

int connection::changes() const {
    return db_ ? sqlite3_changes(db_.get()) : 0;
}

void connection::note_result(int result) {
    result_ = result;
    // ROW and DONE are normal step results, so only other codes are logged; result_ records every
    // code.
    if (result != SQLITE_OK && result != SQLITE_ROW && result != SQLITE_DONE) {
        osb::logf(log_level::warning, subsystem_, "SQL error: %s",
                  db_ ? sqlite3_errmsg(db_.get()) : sqlite3_errstr(result));
    }
}

// ---- time limit ----

namespace {
// The progress handler runs every this many virtual machine steps (some microseconds).
constexpr int steps_between_checks = 1000;
}  // namespace

// The deadline is fixed here: it covers all statements run while this object lives, not each one
// anew.
time_limit::time_limit(connection& db, std::chrono::steady_clock::duration limit)
    : db_(db), end_(std::chrono::steady_clock::now() + limit) {
    // SQLite keeps one progress handler per connection; this replaces any earlier one, and the
    // destructor removes it instead of restoring it.
    if (db_.handle() != nullptr)
        sqlite3_progress_handler(db_.handle(), steps_between_checks, &time_limit::check, this);
}

time_limit::~time_limit() {
    if (db_.handle() != nullptr) sqlite3_progress_handler(db_.handle(), 0, nullptr, nullptr);
}

int time_limit::check(void* self) {
    auto& limit = *static_cast<time_limit*>(self);
    if (std::chrono::steady_clock::now() < limit.end_) return 0;
    limit.expired_ = true;
    // A nonzero answer makes SQLite stop the running statement with SQLITE_INTERRUPT; expired_
    // tells a timeout apart from other failures.
    return 1;  // interrupts the statement
}

// ---- statement ----

void statement::finalizer::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

statement::statement(connection& db, std::string_view sql) : db_(db) {
    if (!db.is_open()) {
        // ok_ stays false, so the other members return empty or zero values and step reports an
        // error.
        db.note_result(SQLITE_MISUSE);
        return;
    }
    // sqlite3_prepare_v2 takes the length as an int.
    if (sql.size() > static_cast<std::size_t>(INT32_MAX)) {
        db.note_result(SQLITE_TOOBIG);
        return;
    }
    sqlite3_stmt* raw = nullptr;
    const int result = sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()),
                                          &raw, nullptr);
    statement_.reset(raw);
    db.note_result(result);
    // SQL that is empty or only comments prepares with SQLITE_OK and no statement; that counts as
    // not ok.
    ok_ = result == SQLITE_OK && raw != nullptr;
}

statement::~statement() = default;

statement& statement::bind(int index, std::string_view text) {
    if (!ok_) return *this;
    // An empty view may have no data pointer; SQLite takes a null pointer as NULL, not "".
    const int result = sqlite3_bind_text64(statement_.get(), index, text.empty() ? "" : text.data(),
                                           text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    // Only the first bind failure is kept; step then reports it without running the statement.
    if (result != SQLITE_OK && bind_failure_ == 0) bind_failure_ = result;
    return *this;
}

statement& statement::bind(int index, std::int64_t value) {
    if (!ok_) return *this;
    const int result = sqlite3_bind_int64(statement_.get(), index, value);
    if (result != SQLITE_OK && bind_failure_ == 0) bind_failure_ = result;
    return *this;
}

statement& statement::bind(int index, double value) {
    if (!ok_) return *this;
    const int result = sqlite3_bind_double(statement_.get(), index, value);
    if (result != SQLITE_OK && bind_failure_ == 0) bind_failure_ = result;
    return *this;
}

statement& statement::bind_null(int index) {
    if (!ok_) return *this;
    const int result = sqlite3_bind_null(statement_.get(), index);
    if (result != SQLITE_OK && bind_failure_ == 0) bind_failure_ = result;
    return *this;
}

statement& statement::bind_value(int index, const value& v) {
    if (const auto* text = std::get_if<std::string>(&v)) return bind(index, std::string_view(*text));
    if (const auto* number = std::get_if<std::int64_t>(&v)) return bind(index, *number);
    return bind(index, std::get<double>(v));
}

int statement::parameter_count() const {
    return ok_ ? sqlite3_bind_parameter_count(statement_.get()) : 0;
}

statement::step_result statement::step() {
    if (!ok_) return step_result::error;
    if (bind_failure_ != 0) {
        db_.note_result(bind_failure_);
        return step_result::error;
    }
    const int result = sqlite3_step(statement_.get());
    db_.note_result(result);
    if (result == SQLITE_ROW) return step_result::row;
    if (result == SQLITE_DONE) return step_result::done;
    return step_result::error;
}

// Steps through and discards every row; true only when the statement reaches its end.
bool statement::run() {
    step_result result;
    do {
        result = step();
    } while (result == step_result::row);
    return result == step_result::done;
}

void statement::reset() {
    // Bindings and a remembered bind failure survive a reset; clear_bindings sets the parameters
    // to NULL and forgets the failure.
    if (ok_) sqlite3_reset(statement_.get());
}

void statement::clear_bindings() {
    if (!ok_) return;
    sqlite3_clear_bindings(statement_.get());
    bind_failure_ = 0;
}

std::string statement::column_text(int column) const {
    if (!ok_) return std::string();
    const unsigned char* text = sqlite3_column_text(statement_.get(), column);
    // NULL and empty text both give an empty string; column_is_null tells them apart.
    if (!text) return std::string();  // NULL
    // The byte count, taken after the text conversion, keeps embedded zero bytes.
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<std::size_t>(sqlite3_column_bytes(statement_.get(), column)));
}

std::int64_t statement::column_int(int column) const {
    return ok_ ? sqlite3_column_int64(statement_.get(), column) : 0;
}

double statement::column_double(int column) const {
    return ok_ ? sqlite3_column_double(statement_.get(), column) : 0.0;
}

bool statement::column_is_null(int column) const {
    return !ok_ || sqlite3_column_type(statement_.get(), column) == SQLITE_NULL;
}

// ---- transaction ----

transaction::transaction(connection& db) : db_(db) {
    // IMMEDIATE takes the write lock at once, so a busy database fails here, after any busy
    // timeout, rather than at the first write.
    begun_ = db.is_open() && db.execute("BEGIN IMMEDIATE;");
}

transaction::~transaction() {
    rollback();
}

bool transaction::commit() {
    if (!begun_) return false;
    if (db_.execute("COMMIT;")) {
        begun_ = false;
        return true;
    }
    // A failed COMMIT would otherwise leave the transaction open on the connection.
    rollback();
    return false;
}

void transaction::rollback() {
    if (!begun_) return;
    // Cleared first, so the destructor does nothing after a commit or an earlier rollback.
    begun_ = false;
    // A statement that failed may already have ended the transaction; ROLLBACK then has
    // nothing to undo and its error is no news.
    if (sqlite3_get_autocommit(db_.handle()) == 0) (void)db_.execute("ROLLBACK;");
}

}  // namespace osb::sql
