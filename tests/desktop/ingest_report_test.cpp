// The ingest report: its lines in the string table's words (built-in and translated), and the
// report file, written whole or not at all, with a non-zero answer when it cannot be.
#include "desktop/ingest_report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/log_recorder.h"
#include "tests/common/long_names.h"
#include "tests/foundation/child_process.h"
#include "tests/foundation/folder_fixture.h"
#include "tests/foundation/volume_fakes.h"
#include "text_tables/string_table.h"

namespace {

using osb::test::temp_folder;

// Builds an item with a fixed card source; result and operation are raw bytes, so the tests can
// reach values past the known results, and an empty destination or backup url leaves that part out
// of the report line, as the cases below expect.
osb::ingest_item item(std::uint8_t result, std::uint8_t operation, std::string destination,
                      std::string backup) {
    osb::ingest_item i;
    i.source.url = "file:///card/DCIM/IMG_0001.JPG";
    i.destination.url = std::move(destination);
    i.backup.url = std::move(backup);
    i.operation = operation;
    i.result = result;
    return i;
}

const std::string dest = "file:///photos/2024/05/17/IMG202405170001.JPG";
const std::string back = "file:///backup/2024-05-17/IMG202405170001.JPG";
// The tail of each line for dest and back: each file url loses its scheme and shows only its path,
// in source, destination, backup order, every part set after " : ".
const std::string paths =
    " : Source file (/card/DCIM/IMG_0001.JPG)"
    " : Destination file (/photos/2024/05/17/IMG202405170001.JPG)"
    " : Backup file (/backup/2024-05-17/IMG202405170001.JPG)";

// The report's words from the string table, wired as the program wires them.
std::string table_text(std::int32_t row) {
    // Reads the entry at each call, so entries rewritten later in a test change every line built
    // after that point.
    return osb::string_table_entry(row).text;
}

std::string line_of(const osb::ingest_item& item) {
    // A line reads message, " : ", operation word, then the paths; with the built-in table the
    // operation word is empty, which is why the expected lines below hold two separators in a row.
    return osb::ingest_report_line(item, table_text);
}

std::int32_t write_report(const std::string& path, const osb::ingest_items_list& items) {
    return osb::write_ingest_report(path, items, table_text);
}

class IngestReport : public ::testing::Test {
  protected:
    // Every test starts and ends with the built-in English texts.
    void SetUp() override { osb::build_string_table(); }
    void TearDown() override { osb::build_string_table(); }
};

TEST_F(IngestReport, LinesInTheStringTablesWords) {
    struct line_case {
        const char* what;
        osb::ingest_item item;
        std::string expected;
    };
    // Results 1 to 11 each have a message, while 0, 12 and 255 give an empty one, so their lines
    // start with " : ".
    const std::vector<line_case> builtin = {
        {"not yet ingested", item(0, 1, dest, back), " : " + paths},
        {"1", item(1, 1, dest, back), "success : " + paths},
        {"2", item(2, 1, dest, back), "source file does not exist : " + paths},
        {"3", item(3, 1, dest, back), "source file can't open : " + paths},
        {"4", item(4, 1, dest, back), "destination file not created : " + paths},
        {"5", item(5, 1, dest, back), "destination file already exist : " + paths},
        {"6", item(6, 1, dest, back), "destination file has no name : " + paths},
        {"7", item(7, 1, dest, back), "backup file not created : " + paths},
        {"8", item(8, 1, dest, back), "copy uncompleted : " + paths},
        {"9", item(9, 1, dest, back), "backup uncompleted : " + paths},
        {"10", item(10, 1, dest, back), "sidecar file not copied : " + paths},
        {"11 (a move whose source stayed)", item(11, 1, dest, back),
         "copied, source file kept : " + paths},
        {"12, no such result", item(12, 1, dest, back), " : " + paths},
        {"255, no such result", item(255, 2, dest, back), " : " + paths},
        {"no backup", item(1, 1, dest, ""),
         "success :  : Source file (/card/DCIM/IMG_0001.JPG)"
         " : Destination file (/photos/2024/05/17/IMG202405170001.JPG)"},
        {"no destination, still the backup", item(6, 1, "", back),
         "destination file has no name :  : Source file (/card/DCIM/IMG_0001.JPG)"
         " : Backup file (/backup/2024-05-17/IMG202405170001.JPG)"},
        {"neither", item(2, 2, "", ""),
         "source file does not exist :  : Source file (/card/DCIM/IMG_0001.JPG)"},
    };
    for (const line_case& c : builtin) EXPECT_EQ(line_of(c.item), c.expected) << c.what;

    osb::ingest_item remote = item(3, 1, dest, "");
    remote.source.url = "ftp://user:pw@camera.local/DCIM/P1.ORF";
    // A login in a url never reaches the report: its password would sit in the file.
    EXPECT_EQ(line_of(remote),
              "source file can't open :  : Source file (camera.local/DCIM/P1.ORF)"
              " : Destination file (/photos/2024/05/17/IMG202405170001.JPG)");

    // A translation gives the operation its word and changes the others.
    osb::string_table_entry(147).text = "copier";
    // The rewritten entries are the two operation words, the success message, the source label and
    // one message emptied, as the expected lines below show; TearDown puts the built-in texts
    // back.
    osb::string_table_entry(148).text = "déplacer";
    osb::string_table_entry(332).text = "réussi";
    osb::string_table_entry(335).text = "Fichier source";
    osb::string_table_entry(350).text = "";
    const std::string source_fr = " : Fichier source (/card/DCIM/IMG_0001.JPG)";
    // Operation 1 takes the copy word while 0, 2 and 3 all take the move word, so any value but 1
    // reads as a move; an emptied message leaves the line starting with " : ".
    const std::vector<line_case> translated = {
        {"copy", item(1, 1, "", ""), "réussi : copier" + source_fr},
        {"move", item(1, 2, "", ""), "réussi : déplacer" + source_fr},
        {"0 moves", item(1, 0, "", ""), "réussi : déplacer" + source_fr},
        {"3 moves", item(1, 3, "", ""), "réussi : déplacer" + source_fr},
        {"an emptied word", item(10, 1, "", ""), " : copier" + source_fr},
    };
    for (const line_case& c : translated) EXPECT_EQ(line_of(c.item), c.expected) << c.what;
    EXPECT_EQ(osb::ingest_result_message(1, table_text), "réussi");
    // An entry left untranslated keeps its built-in English text.
    EXPECT_EQ(osb::ingest_result_message(9, table_text), "backup uncompleted");
}

TEST_F(IngestReport, WritesOneLinePerItemAndReplacesTheOldReport) {
    temp_folder folder;
    // The old report is longer than the new one, so any leftover of it in the file would show in
    // the comparison.
    const std::string report = folder.file("ingest.txt", "an older, longer report\nof two lines\n");
    const osb::ingest_items_list items = {item(1, 1, dest, back), item(5, 2, dest, "")};
    EXPECT_EQ(write_report(report, items), 0);
    EXPECT_EQ(osb::test::read_text(report), line_of(items[0]) + "\n" + line_of(items[1]) + "\n");
    // Only the report stays in the folder: nothing written on the way to it is left beside it.
    EXPECT_EQ(osb::test::names_in(folder.path()), std::vector<std::string>{"ingest.txt"});

    // An empty list still answers 0 and leaves an empty file rather than the previous lines.
    EXPECT_EQ(write_report(report, {}), 0);
    EXPECT_EQ(osb::test::read_text(report), "");

    // A path with no file at it yet is created.
    const std::string fresh = folder / "fresh.txt";
    EXPECT_EQ(write_report(fresh, items), 0);
    EXPECT_EQ(osb::test::read_text(fresh), line_of(items[0]) + "\n" + line_of(items[1]) + "\n");
}

// On a volume without links (exFAT) a report is made anew and replaces the last one.
TEST_F(IngestReport, WrittenOnAVolumeWithoutLinks) {
    osb::volume_calls calls;
    // The fakes installed here hold until volume goes out of scope at the end of the test.
    osb::test::refuse_links_and_modes(calls);
    const osb::scoped_volume_calls volume(calls);
    osb::recording_log quiet;
    temp_folder folder;
    const std::string report = folder / "ingest.txt";
    const osb::ingest_items_list items = {item(1, 1, dest, back), item(5, 2, dest, "")};
    EXPECT_EQ(write_report(report, items), 0);
    EXPECT_EQ(osb::test::read_text(report), line_of(items[0]) + "\n" + line_of(items[1]) + "\n");
    // Replacing with a shorter report on this volume must still leave one file that holds only the
    // new line.
    EXPECT_EQ(write_report(report, {items[1]}), 0);
    EXPECT_EQ(osb::test::read_text(report), line_of(items[1]) + "\n");
    EXPECT_EQ(osb::test::names_in(folder.path()), std::vector<std::string>{"ingest.txt"});
}

// A report of a long name in any script, new and replaced, on a volume that refuses a name that
// is not UTF-8 or longer than 255 bytes (exFAT, NTFS): written whole, nothing else left.
TEST_F(IngestReport, ALongNameInAnyScriptOnAVolumeThatRefusesBrokenNames) {
    osb::volume_calls calls;
    osb::test::refuse_invalid_names(calls);
    const osb::scoped_volume_calls volume(calls);
    osb::recording_log quiet;
    // Each stem gets a fresh folder, so a name left by one stem cannot be mistaken for another's.
    for (const osb::test::long_name& name : osb::test::long_stems()) {
        SCOPED_TRACE(name.what);
        temp_folder folder;
        const std::string report = folder / (name.stem + ".txt");
        const osb::ingest_items_list items = {item(1, 1, dest, back), item(5, 2, dest, "")};
        EXPECT_EQ(write_report(report, items), 0);
        EXPECT_EQ(osb::test::read_text(report),
                  line_of(items[0]) + "\n" + line_of(items[1]) + "\n");
        EXPECT_EQ(write_report(report, {items[1]}), 0);
        EXPECT_EQ(osb::test::read_text(report), line_of(items[1]) + "\n");
        // The report keeps exactly the name it was asked for.
        EXPECT_EQ(osb::test::names_in(folder.path()), std::vector<std::string>{name.stem + ".txt"});
    }
}

TEST_F(IngestReport, AReportThatCannotBeWrittenAnswersNonZeroAndLeavesTheOldOne) {
    temp_folder folder;
    const std::string old_text = "the last ingest\n";
    const std::string report = folder.file("ingest.txt", old_text);
    const osb::ingest_items_list items = {item(1, 1, dest, back), item(8, 2, dest, back)};

    // It cannot be opened.
    for (const std::string& path :
         {std::string(), folder / "missing/ingest.txt", folder.folder("a folder")}) {
        // A fresh log for each path, so each failure must write its own line mentioning the ingest
        // report.
        osb::recording_log log;
        EXPECT_NE(write_report(path, items), 0) << path;
        EXPECT_TRUE(log.contains("ingest report")) << path;
    }
    // A missing parent folder is not created for the report.
    EXPECT_FALSE(osb::test::exists_no_follow(folder / "missing"));

    // A write fails: files may grow to 40 bytes only, less than one line.
    const auto full = osb::test::run_in_child([&] {
        // The child answers 2 when the limit cannot be set, 0 when the write fails and 1 when it
        // succeeds; 40 bytes is below the length of either line, so the write runs past the limit.
        if (!osb::test::limit_file_size(40, true)) return 2;
        return write_report(report, items) != 0 ? 0 : 1;
    });
    EXPECT_TRUE(full.exited);
    EXPECT_EQ(full.code, 0);
    // The failed write leaves the old report's text as it was.
    EXPECT_EQ(osb::test::read_text(report), old_text);

    // The folder may not be written to.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    const std::string locked = folder.folder("locked");
    const std::string locked_report = folder.file("locked/ingest.txt", old_text);
    // The outer folder was opened to 0755 so a child without privileges can reach in; the report
    // is 0666 and could be written in place, so only the folder's 0555 mode, which stops new
    // entries beside it, stands in the way, and a non-zero answer shows the report is not
    // rewritten in place.
    ASSERT_EQ(::chmod(locked_report.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    const auto unwritable = osb::test::run_in_child([&] {
        // A privileged process passes permission checks, so the child drops privileges first and
        // answers 2 when it cannot.
        if (!osb::test::drop_privileges()) return 2;
        return write_report(locked_report, items) != 0 ? 0 : 1;
    });
    EXPECT_TRUE(unwritable.exited);
    EXPECT_EQ(unwritable.code, 0);
    EXPECT_EQ(osb::test::read_text(locked_report), old_text);
    // Nothing was left in the locked folder, and the outer folder still holds exactly the three
    // entries this test made.
    EXPECT_EQ(osb::test::names_in(locked), std::vector<std::string>{"ingest.txt"});
    EXPECT_EQ(osb::test::names_in(folder.path()),
              (std::vector<std::string>{"a folder", "ingest.txt", "locked"}));
}

}  // namespace
