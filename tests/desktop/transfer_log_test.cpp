// The transfer log on real SQLite files: what add, remove and contains store and find (exact,
// case-sensitive urls, whole seconds), opening new, bare, foreign and broken files, and two
// processes writing one log at once. Files are read back with the sqlite3 shell.
#include "desktop/transfer_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "foundation/folder_fixture.h"
#include "foundation/log_recorder.h"
#include "sqlite_files.h"

namespace osb::test {
namespace {

class TransferLog : public ::testing::Test {
  protected:
    temp_folder dir;
    std::string file = dir / "transfers.db";

    std::string rows() { return sqlite_cli(file, "SELECT url, created_datetime FROM urls_table;"); }
};

const date_time when(1'700'000'000);

TEST_F(TransferLog, KeepsEachUrlWithItsTimeInWholeSeconds) {
    db_transfered_file log;
    ASSERT_TRUE(log.open(file));
    EXPECT_EQ(sqlite_cli(file, ".schema"),
              "CREATE TABLE urls_table (url_id INTEGER PRIMARY KEY, url TEXT, "
              "created_datetime INTEGER);\n");
    EXPECT_TRUE(log.add("file:///photos/a.jpg", when));
    EXPECT_EQ(rows(), "file:///photos/a.jpg|1700000000\n");
    EXPECT_TRUE(log.contains("file:///photos/a.jpg", when));
    EXPECT_FALSE(log.contains("file:///photos/a.jpg", date_time(when.value() + 1)));
    EXPECT_FALSE(log.contains("file:///photos/A.jpg", when));
    EXPECT_FALSE(log.contains("file:///photos/a.jp", when));

    // No duplicate test on add; one remove takes every equal row.
    EXPECT_TRUE(log.add("file:///photos/a.jpg", when));
    EXPECT_EQ(sqlite_cli(file, "SELECT count(*) FROM urls_table;"), "2\n");
    EXPECT_TRUE(log.remove("file:///photos/a.jpg", when));
    EXPECT_FALSE(log.contains("file:///photos/a.jpg", when));
    EXPECT_TRUE(log.remove("file:///photos/a.jpg", when));  // nothing left to match
    EXPECT_EQ(rows(), "");
}

TEST_F(TransferLog, RefusesAnEmptyUrlAndTheInvalidTime) {
    db_transfered_file log;
    ASSERT_TRUE(log.open(file));
    ASSERT_TRUE(log.add("kept", when));
    const date_time invalid(date_time::invalid);
    EXPECT_FALSE(log.add("", when));
    EXPECT_FALSE(log.add("u", invalid));
    EXPECT_FALSE(log.remove("", when));
    EXPECT_FALSE(log.remove("kept", invalid));
    EXPECT_FALSE(log.contains("", when));
    EXPECT_FALSE(log.contains("kept", invalid));  // asked, but never stored
    EXPECT_EQ(rows(), "kept|1700000000\n");
}

// Urls that a pattern match or a case-blind comparison would confuse with the stored ones:
// each is stored, found and removed as its own text, touching no other row.
TEST_F(TransferLog, UrlsMatchOnlyThemselves) {
    const std::string urls[] = {
        "ftp://host/2012_Rome/a.jpg",
        "ftp://host/2012xRome/a.jpg",
        "ftp://host/%",
        "ftp://host/_",
        "ftp://host/IMG.JPG",
        "ftp://host/img.jpg",
        "ftp://host/it's.jpg",
        "ftp://host/a\\b.jpg",
        "ftp://host/\"q\".jpg",
        "ftp://host/caf\xc3\xa9.jpg",
        "ftp://host/CAF\xc3\x89.jpg",
    };
    // Once in a log made here, once in one whose url column another program made case-blind.
    const std::string case_blind = dir / "case-blind.db";
    sqlite_cli(case_blind,
               "CREATE TABLE urls_table (url_id INTEGER PRIMARY KEY, url TEXT COLLATE NOCASE,"
               " created_datetime INTEGER);");
    for (const std::string& name : {file, case_blind}) {
        SCOPED_TRACE(name);
        db_transfered_file log;
        ASSERT_TRUE(log.open(name));
        for (const std::string& url : urls) ASSERT_TRUE(log.add(url, when)) << url;
        for (const std::string& url : urls) {
            SCOPED_TRACE(url);
            EXPECT_TRUE(log.contains(url, when));
            ASSERT_TRUE(log.remove(url, when));
            EXPECT_FALSE(log.contains(url, when));
            for (const std::string& other : urls) {
                if (other != url) {
                    EXPECT_TRUE(log.contains(other, when)) << other;
                }
            }
            ASSERT_TRUE(log.add(url, when));
        }
        EXPECT_EQ(sqlite_cli(name, "SELECT count(*) FROM urls_table;"), "11\n");
        EXPECT_EQ(sqlite_cli(name, "SELECT count(DISTINCT url COLLATE BINARY) FROM urls_table;"),
                  "11\n");
    }
}

TEST_F(TransferLog, ClosesOnceAndAnswersFalseWhenClosed) {
    db_transfered_file log;
    EXPECT_FALSE(log.add("u", when));
    ASSERT_TRUE(log.open(file));
    EXPECT_TRUE(log.close());
    EXPECT_FALSE(log.close());
    EXPECT_FALSE(log.add("u", when));
    EXPECT_FALSE(log.remove("u", when));
    EXPECT_FALSE(log.contains("u", when));
}

TEST_F(TransferLog, OpensTheDefaultPathOnlyWhenOneIsSet) {
    db_transfered_file log;
    transfer_log_path.clear();
    EXPECT_FALSE(log.open_default());
    transfer_log_path = file;
    EXPECT_TRUE(log.open_default());
    transfer_log_path.clear();
    EXPECT_TRUE(log.add("u", when));
    EXPECT_EQ(rows(), "u|1700000000\n");
}

TEST_F(TransferLog, ABareFileGetsItsTableAndAForeignOneIsLeftAlone) {
    // A zero-byte file, as an interrupted first open leaves it, and a database whose only
    // table was dropped: neither holds a table.
    const std::string empty = dir.file("empty.db", "");
    const std::string dropped = dir / "dropped.db";
    sqlite_cli(dropped, "CREATE TABLE t (x); DROP TABLE t;");
    for (const std::string& bare : {empty, dropped}) {
        db_transfered_file log;
        ASSERT_TRUE(log.open(bare)) << bare;
        EXPECT_TRUE(log.add("u", when));
        EXPECT_EQ(sqlite_cli(bare, "SELECT url FROM urls_table;"), "u\n");
    }

    const std::string foreign = dir / "foreign.db";
    sqlite_cli(foreign, "CREATE TABLE photos (path TEXT); INSERT INTO photos VALUES ('p');");
    const std::string before = file_bytes(foreign);
    recording_log lines;
    db_transfered_file log;
    ASSERT_TRUE(log.open(foreign));
    EXPECT_FALSE(log.add("u", when));
    EXPECT_FALSE(log.contains("u", when));
    EXPECT_TRUE(lines.contains("SQL error: no such table: urls_table"));
    EXPECT_TRUE(log.close());
    EXPECT_EQ(file_bytes(foreign), before);
}

TEST_F(TransferLog, AFileThatIsNoDatabaseOrCannotBeMadeIsRefused) {
    const std::string text = dir.file("notes.txt", "these are not the bytes of a database\n");
    recording_log lines;
    db_transfered_file log;
    EXPECT_FALSE(log.open(text));
    EXPECT_FALSE(log.is_open());
    EXPECT_TRUE(lines.contains("SQL error: file is not a database"));
    EXPECT_EQ(file_bytes(text), "these are not the bytes of a database\n");

    EXPECT_FALSE(log.open(dir / "missing/transfers.db"));
    EXPECT_TRUE(lines.contains("Can't open database: unable to open database file"));
    EXPECT_FALSE(log.add("u", when));
}

TEST_F(TransferLog, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int per_writer = 150;
    auto writer = [this](const std::string& name) {
        return [this, name] {
            db_transfered_file log;  // opens the file that does not exist yet
            if (!log.open(file)) return 1;
            for (int i = 0; i < per_writer; ++i) {
                if (!log.add(name + std::to_string(i), date_time(i))) return 2;
            }
            return 0;
        };
    };
    ASSERT_TRUE(run_together({writer("first/"), writer("second/")}));
    EXPECT_EQ(sqlite_cli(file, "SELECT count(*), count(DISTINCT url) FROM urls_table;"),
              "300|300\n");
    EXPECT_EQ(sqlite_cli(file, "SELECT count(*) FROM sqlite_master;"), "1\n");
}

}  // namespace
}  // namespace osb::test
