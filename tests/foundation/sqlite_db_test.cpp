// The SQLite layer: opening (read-only, create, WAL, busy timeout), values that only ever travel
// as bound parameters, and transactions that begin IMMEDIATE and roll back unless committed.
// Files are real, in a temporary folder, and read back with the sqlite3 shell.
#include "foundation/sqlite_db.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "folder_fixture.h"
#include "foundation/file_queries.h"
#include "foundation/log_recorder.h"
#include "tests/common/sqlite_cli.h"

namespace osb::test {
namespace {

using sql::connection;
using sql::open_settings;
using sql::statement;
using sql::transaction;

// Settings shared by every test that writes: create a missing file, use the WAL journal, and wait
// up to 2000 ms on a lock, a value the opening test reads back.
const open_settings writable{.create = true, .wal = true, .busy_timeout_ms = 2000};

// Each test gets a fresh temporary folder, and the database file exists only once a writable open
// creates it.
class SqliteDb : public ::testing::Test {
  protected:
    temp_folder dir;
    // dir is declared before file because members are initialised in declaration order and file is
    // built from dir.
    std::string file = dir / "t.db";
};

TEST_F(SqliteDb, OpeningFollowsTheSettings) {
    // log collects log entries during the test, so failures are checked by their logged text.
    recording_log log;
    connection db("test");
    // Read-only or without create, a missing file stays missing.
    EXPECT_FALSE(db.open(file, open_settings{.read_only = true}));
    // Default settings leave create off, so this open fails as well and the file is still not
    // made.
    EXPECT_FALSE(db.open(file, open_settings{}));
    EXPECT_FALSE(db.is_open());
    EXPECT_FALSE(file_exists(file));
    EXPECT_TRUE(log.contains("Can't open database: "));
    // close on a connection that never opened returns false.
    EXPECT_FALSE(db.close());

    ASSERT_TRUE(db.open(file, writable));
    EXPECT_TRUE(db.execute("CREATE TABLE t (v TEXT);"));
    EXPECT_TRUE(db.has_table("t"));
    EXPECT_FALSE(db.has_table("u"));
    statement timeout(db, "PRAGMA busy_timeout;");
    ASSERT_EQ(timeout.step(), statement::step_result::row);
    EXPECT_EQ(timeout.column_int(0), 2000);
    // The journal mode is read by a separate sqlite3 shell process, so it is the mode stored in
    // the file itself.
    EXPECT_EQ(sqlite_cli(file, "PRAGMA journal_mode;"), "wal\n");

    // A read-only connection reads but never writes.
    connection reader("test");
    ASSERT_TRUE(reader.open(file, open_settings{.read_only = true}));
    EXPECT_FALSE(reader.execute("INSERT INTO t VALUES ('x');"));
    EXPECT_TRUE(log.contains("SQL error: attempt to write a readonly database"));
    EXPECT_EQ(sqlite_cli(file, "SELECT count(*) FROM t;"), "0\n");
}

TEST_F(SqliteDb, ValuesTravelAsParametersOnly) {
    connection db("test");
    ASSERT_TRUE(db.open(file, writable));
    ASSERT_TRUE(db.execute("CREATE TABLE t (v TEXT, n INTEGER, r REAL, z TEXT);"));
    // Each text would break SQL built by pasting strings: quotes, an injection attempt, an
    // embedded NUL (the length 10 is given, or construction would stop at it), LIKE wildcards with
    // a backslash, the empty string and UTF-8 bytes.
    const std::string texts[] = {"plain",
                                 "it's \"quoted\"",
                                 "'; DROP TABLE t;--",
                                 std::string("nul\0inside", 10),
                                 "100% _wild_ \\",
                                 "",
                                 "\xc3\xa9t\xc3\xa9"};
    for (const std::string& text : texts) {
        statement insert(db, "INSERT INTO t VALUES (?1, ?2, ?3, ?4);");
        // bind calls chain. 1 << 40 does not fit in 32 bits, so reading it back proves integers
        // keep 64 bits. Column 4 stays NULL.
        insert.bind(1, text).bind(2, std::int64_t{1} << 40).bind(3, 2.5).bind_null(4);
        EXPECT_TRUE(insert.run()) << text;
    }
    // Ordering by rowid returns rows in insertion order, so each row is compared with the text at
    // the same position.
    statement read(db, "SELECT v, n, r, z FROM t ORDER BY rowid;");
    for (const std::string& text : texts) {
        ASSERT_EQ(read.step(), statement::step_result::row);
        EXPECT_EQ(read.column_text(0), text);
        EXPECT_EQ(read.column_int(1), std::int64_t{1} << 40);
        EXPECT_EQ(read.column_double(2), 2.5);
        EXPECT_TRUE(read.column_is_null(3));
        // Even the empty text reads back as a value, not as NULL.
        EXPECT_FALSE(read.column_is_null(0));
    }
    EXPECT_EQ(read.step(), statement::step_result::done);
    EXPECT_EQ(sqlite_cli(file, "SELECT count(*) FROM t;"), "7\n");

    // LIKE with the escape finds the wildcards as themselves.
    statement like(db, "SELECT count(*) FROM t WHERE v LIKE ?1 ESCAPE '\\';");
    // escape_like makes % and _ match only themselves, so of the seven rows just "100% _wild_ \\"
    // matches, while the outer % signs stay wildcards.
    like.bind(1, "%" + sql::escape_like("100% _") + "%");
    ASSERT_EQ(like.step(), statement::step_result::row);
    EXPECT_EQ(like.column_int(0), 1);
}

TEST_F(SqliteDb, FailuresAreResults) {
    recording_log log;
    connection closed("test");
    // A statement on a closed connection reports not ok, and its step returns error instead of
    // running.
    statement on_closed(closed, "SELECT 1;");
    EXPECT_FALSE(on_closed.ok());
    EXPECT_EQ(on_closed.step(), statement::step_result::error);
    EXPECT_FALSE(closed.execute("SELECT 1;"));

    connection db("test");
    ASSERT_TRUE(db.open(file, writable));
    // Preparing against a missing table fails at construction; run then returns false and SQLite's
    // message is logged.
    statement bad(db, "SELECT * FROM missing;");
    EXPECT_FALSE(bad.ok());
    EXPECT_FALSE(bad.run());
    EXPECT_TRUE(log.contains("SQL error: no such table: missing"));
    // A parameter beyond the statement's makes its step fail, not crash.
    statement range(db, "SELECT ?1;");
    range.bind(2, "x");
    EXPECT_EQ(range.step(), statement::step_result::error);
    EXPECT_TRUE(log.contains("SQL error: column index out of range"));
    // The name given to the connection's constructor tags its log entries as their subsystem.
    EXPECT_EQ(log.entries().back().subsystem, "test");
}

TEST_F(SqliteDb, TransactionsRollBackUnlessCommitted) {
    connection db("test");
    ASSERT_TRUE(db.open(file, writable));
    ASSERT_TRUE(db.execute("CREATE TABLE t (v TEXT);"));
    {
        // The scope ends without commit, so the destructor rolls back and 'dropped' never reaches
        // the file.
        transaction t(db);
        ASSERT_TRUE(t.begun());
        EXPECT_TRUE(db.execute("INSERT INTO t VALUES ('dropped');"));
    }
    {
        transaction t(db);
        EXPECT_TRUE(db.execute("INSERT INTO t VALUES ('kept');"));
        EXPECT_TRUE(t.commit());
        EXPECT_FALSE(t.commit());  // once only
    }
    {
        transaction t(db);
        EXPECT_TRUE(db.execute("INSERT INTO t VALUES ('undone');"));
        // An explicit rollback discards 'undone' before the scope ends.
        t.rollback();
    }
    // group_concat over all rows shows that only the committed row survived.
    EXPECT_EQ(sqlite_cli(file, "SELECT group_concat(v) FROM t;"), "kept\n");
}

TEST_F(SqliteDb, ASecondWriterWaitsForTheFirstToFinish) {
    recording_log log;
    connection first("test");
    connection second("test");
    ASSERT_TRUE(first.open(file, writable));
    ASSERT_TRUE(first.execute("CREATE TABLE t (v TEXT);"));
    // A zero busy timeout makes this connection fail at once on a lock instead of waiting.
    ASSERT_TRUE(second.open(file, open_settings{.busy_timeout_ms = 0}));
    transaction holding(first);
    ASSERT_TRUE(holding.begun());
    // IMMEDIATE takes the write lock at the begin: the second writer is refused there, before
    // it could read anything it would then act on.
    transaction refused(second);
    EXPECT_FALSE(refused.begun());
    EXPECT_TRUE(log.contains("SQL error: database is locked"));
    // The commit releases the write lock, so the second connection's next transaction can begin.
    EXPECT_TRUE(holding.commit());
    transaction later(second);
    EXPECT_TRUE(later.begun());
    EXPECT_TRUE(later.commit());
}

}  // namespace
}  // namespace osb::test
