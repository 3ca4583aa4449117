// The Collections catalogue file on real SQLite files: the tables a new or bare file gets, files
// left alone, albums, images and stacks matched only by their exact text (a table of wildcard
// and letter-case paths), the album deletion as one transaction, and two writing processes.
// Files are read back with the sqlite3 shell.
#include "desktop/collections_catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/folder_fixture.h"
#include "foundation/log_recorder.h"
#include "sqlite_files.h"

namespace osb::test {
namespace {

using strings = std::vector<std::string>;

// Each item is followed by a newline, matching what the sqlite3 shell prints for a one-column
// query: {"a", "b"} gives "a\nb\n", and an empty list gives "".
std::string lines(const strings& items) {
    std::string out;
    for (const std::string& item : items) out += item + "\n";
    return out;
}

// Each test gets its own temporary folder. Its collections.db exists only once open or sqlite_cli
// writes it, and query returns the shell's text with columns separated by "|".
class Catalogue : public ::testing::Test {
  protected:
    temp_folder dir;
    std::string file = dir / "collections.db";

    std::string query(const std::string& sql) { return sqlite_cli(file, sql); }
};

TEST_F(Catalogue, ANewFileGetsTheFourTables) {
    collections_catalogue catalogue;
    ASSERT_TRUE(catalogue.open(file));
    // Tables are ordered by rowid in sqlite_master, which checks the order in which open creates
    // them, not only that they exist. The fourth table, metadata_image_tbl, is checked below only
    // by its count of 15 columns.
    EXPECT_EQ(query("SELECT name FROM sqlite_master WHERE type='table' ORDER BY rowid;"),
              "stack_tbl\nmetadata_image_tbl\nvirtual_image_tbl\nalbum_tbl\n");
    EXPECT_EQ(query("SELECT group_concat(name) FROM pragma_table_info('album_tbl');"),
              "album_key,folder,smart_query\n");
    EXPECT_EQ(query("SELECT group_concat(name) FROM pragma_table_info('virtual_image_tbl');"),
              "virtual_image_key,filename,album_folder\n");
    EXPECT_EQ(query("SELECT group_concat(name) FROM pragma_table_info('stack_tbl');"),
              "stack_key,name,kind,path,recursive,image_on_the_top_url,reserved\n");
    EXPECT_EQ(query("SELECT count(*) FROM pragma_table_info('metadata_image_tbl');"), "15\n");

    // Opened again, nothing changes.
    ASSERT_TRUE(catalogue.add_album("kept"));
    ASSERT_TRUE(catalogue.close());
    // The whole file is compared byte for byte, so a reopen may not rewrite the schema or touch
    // the stored album.
    const std::string before = file_bytes(file);
    ASSERT_TRUE(catalogue.open(file));
    EXPECT_TRUE(catalogue.close());
    // Closing a catalogue that is already closed answers false.
    EXPECT_FALSE(catalogue.close());
    EXPECT_EQ(file_bytes(file), before);
}

TEST_F(Catalogue, ABareFileGetsTheTablesAndAForeignOneIsLeftAlone) {
    // A zero-byte file opens as an empty database, and the catalogue gives it all four tables.
    const std::string empty = dir.file("empty.db", "");
    collections_catalogue bare;
    ASSERT_TRUE(bare.open(empty));
    EXPECT_TRUE(bare.add_album("a"));
    EXPECT_EQ(sqlite_cli(empty, "SELECT count(*) FROM sqlite_master WHERE type='table';"), "4\n");

    // Only one of the catalogue's tables, as an older or foreign file may hold.
    sqlite_cli(file,
               "CREATE TABLE album_tbl (album_key INTEGER PRIMARY KEY, folder TEXT,"
               " smart_query TEXT); INSERT INTO album_tbl (folder) VALUES ('old');");
    // These bytes are taken after the foreign table is made and compared after close. Every failed
    // call below, including the refused deletion, must leave the file exactly as it was.
    const std::string before = file_bytes(file);
    recording_log log;
    collections_catalogue foreign;
    ASSERT_TRUE(foreign.open(file));
    strings albums;
    EXPECT_TRUE(foreign.list_albums("", true, albums));
    EXPECT_EQ(albums, strings{"old"});
    strings images;
    // virtual_image_tbl is missing, so this fails and logs the SQL error checked below; stack
    // calls fail the same way on stack_tbl.
    EXPECT_FALSE(foreign.list_images("old", images));
    EXPECT_FALSE(foreign.has_image("old/a.jpg", "old"));
    EXPECT_FALSE(foreign.add_stack(stack_record{"s", 0, "", 0, ""}));
    EXPECT_TRUE(log.contains("SQL error: no such table: virtual_image_tbl"));
    EXPECT_TRUE(log.contains("SQL error: no such table: stack_tbl"));
    // The deletion of an album needs both tables: it fails as a whole and keeps the album.
    EXPECT_FALSE(foreign.delete_album("old"));
    EXPECT_TRUE(foreign.close());
    EXPECT_EQ(file_bytes(file), before);
}

TEST_F(Catalogue, AFileThatIsNoDatabaseIsRefusedUntouched) {
    const std::string text = dir.file("photos.txt", "IMG_0001.JPG\nIMG_0002.JPG\n");
    recording_log log;
    collections_catalogue catalogue;
    // The text file is refused, the catalogue stays closed, and the file's contents are checked
    // unchanged right after.
    EXPECT_FALSE(catalogue.open(text));
    EXPECT_FALSE(catalogue.is_open());
    EXPECT_TRUE(log.contains("SQL error: file is not a database"));
    EXPECT_EQ(file_bytes(text), "IMG_0001.JPG\nIMG_0002.JPG\n");
    // The folder in this path does not exist, so SQLite cannot open the file, and the log holds
    // its open error.
    EXPECT_FALSE(catalogue.open(dir / "missing/collections.db"));
    EXPECT_TRUE(log.contains("Can't open database: unable to open database file"));
}

TEST_F(Catalogue, WithoutAFileEveryOperationAnswersFalse) {
    collections_catalogue catalogue;
    // out starts non-empty, so a failing call is seen neither to clear its output nor to append to
    // it.
    strings out{"before"};
    std::vector<stack_record> stacks;
    EXPECT_FALSE(catalogue.list_albums("", true, out));
    EXPECT_FALSE(catalogue.list_images("", out));
    EXPECT_FALSE(catalogue.add_album("a"));
    EXPECT_FALSE(catalogue.delete_album("a"));
    EXPECT_FALSE(catalogue.add_image("a/b.jpg", "a"));
    EXPECT_FALSE(catalogue.delete_image("a/b.jpg", "a"));
    EXPECT_FALSE(catalogue.has_image("a/b.jpg", "a"));
    EXPECT_FALSE(catalogue.get_stacks(stacks));
    EXPECT_FALSE(catalogue.add_stack(stack_record{}));
    EXPECT_FALSE(catalogue.remove_stack("a"));
    EXPECT_FALSE(catalogue.clear_stacks());
    EXPECT_EQ(out, strings{"before"});
    EXPECT_TRUE(stacks.empty());
}

// Albums whose names a pattern match or a case-blind comparison would confuse.
const strings seeded = {"2012_Rome", "2012xRome",  "2012_rome", "2012_ROME", "Trips",
                        "trips",     "Trips/2012", "Tripsx",    "%",         "_",
                        "a'b",       "a\"b",       "x\\y"};

// True when folder is path itself or lies below it. The rfind at 0 is a starts-with test:
// inside("Trips/2012", "Trips") holds, but inside("Tripsx", "Trips") does not, since "Trips/" is
// not its prefix.
bool inside(const std::string& folder, const std::string& path) {
    return folder == path || folder.rfind(path + "/", 0) == 0;
}

// The catalogue's tables as another program may have made them, with case-blind text columns:
// the catalogue opens such a file as it is, and still matches exact text.
void make_case_blind_tables(const std::string& file) {
    // Here metadata_image_tbl has only two columns, and the case-blind collations apply to the
    // name, path and folder columns the matching tests use.
    sqlite_cli(file,
               "CREATE TABLE stack_tbl (stack_key INTEGER PRIMARY KEY, name TEXT COLLATE NOCASE,"
               " kind INTEGER, path TEXT COLLATE NOCASE, recursive INTEGER,"
               " image_on_the_top_url TEXT COLLATE NOCASE, reserved TEXT);"
               "CREATE TABLE metadata_image_tbl (image_key INTEGER PRIMARY KEY, filename TEXT);"
               "CREATE TABLE virtual_image_tbl (virtual_image_key INTEGER PRIMARY KEY,"
               " filename TEXT COLLATE NOCASE, album_folder TEXT COLLATE NOCASE);"
               "CREATE TABLE album_tbl (album_key INTEGER PRIMARY KEY, folder TEXT COLLATE NOCASE,"
               " smart_query TEXT);");
}

// The files each matching case runs on: one whose tables the catalogue made, one made with
// case-blind columns.
struct file_kind {
    const char* name;
    void (*prepare)(const std::string& file);
};
// The first kind prepares nothing, so the catalogue makes its own tables on a missing file.
const file_kind file_kinds[] = {{"made here", [](const std::string&) {}},
                                {"case-blind columns", make_case_blind_tables}};

// Each path, deleted or looked up, touches its own rows and no other: one fresh catalogue per
// path, every seeded album holding one image and named by one stack.
TEST_F(Catalogue, PathsMatchOnlyTheirOwnExactText) {
    // The unseeded paths are patterns that would match seeded albums under LIKE or a case-blind
    // comparison. The empty string lists every image.
    const strings paths = [] {
        strings all = seeded;
        for (const char* unseeded : {"2012%", "%Rome", "_012_Rome", "TRIPS", "Trip", ""}) {
            all.push_back(unseeded);
        }
        return all;
    }();
    for (const file_kind& kind : file_kinds) {
        for (const std::string& path : paths) {
            SCOPED_TRACE("path \"" + path + "\", " + kind.name);
            // The indices of path and kind, taken by pointer difference, name a fresh file per
            // case: path 3 on the second kind gives case3-1.db.
            const std::string name = dir / ("case" + std::to_string(&path - paths.data()) + "-" +
                                            std::to_string(&kind - file_kinds) + ".db");
            kind.prepare(name);
            collections_catalogue catalogue;
            ASSERT_TRUE(catalogue.open(name));
            for (const std::string& album : seeded) {
                ASSERT_TRUE(catalogue.add_album(album));
                ASSERT_TRUE(catalogue.add_image(album + "/img.jpg", album));
                ASSERT_TRUE(catalogue.add_stack(stack_record{album, 0, album, 0, ""}));
            }
            strings kept_albums, kept_images, listed;
            // Only the album whose text equals path is dropped. Images are listed for every album
            // when path is empty, otherwise for albums inside path: "Trips" lists Trips/img.jpg
            // and Trips/2012/img.jpg, but not trips, Tripsx or TRIPS.
            for (const std::string& album : seeded) {
                if (album != path) kept_albums.push_back(album);
                if (album != path) kept_images.push_back(album + "/img.jpg");
                if (path.empty() || inside(album, path)) listed.push_back(album + "/img.jpg");
            }

            strings images;
            EXPECT_TRUE(catalogue.list_images(path, images));
            EXPECT_EQ(images, listed);

            const std::string image = path + "/img.jpg";
            // The kept list is one shorter exactly when path is one of the seeded albums.
            const bool is_seeded = kept_albums.size() < seeded.size();
            EXPECT_EQ(catalogue.has_image(image, path), is_seeded);
            // Deleting an image that has no row still answers true.
            EXPECT_TRUE(catalogue.delete_image(image, path));
            EXPECT_FALSE(catalogue.has_image(image, path));
            EXPECT_EQ(sqlite_cli(name, "SELECT filename FROM virtual_image_tbl ORDER BY rowid;"),
                      lines(kept_images));
            // The image is put back, so delete_album must remove it together with the album. The
            // image rows afterwards still equal kept_images.
            ASSERT_TRUE(catalogue.add_image(image, path));

            EXPECT_TRUE(catalogue.delete_album(path));
            EXPECT_EQ(sqlite_cli(name, "SELECT folder FROM album_tbl ORDER BY rowid;"),
                      lines(kept_albums));
            EXPECT_EQ(sqlite_cli(name, "SELECT filename FROM virtual_image_tbl ORDER BY rowid;"),
                      lines(kept_images));

            // Each stack was added with the album as both its name and path. The remaining paths,
            // in the order added, must equal kept_albums.
            EXPECT_TRUE(catalogue.remove_stack(path));
            std::vector<stack_record> stacks;
            EXPECT_TRUE(catalogue.get_stacks(stacks));
            strings stack_paths;
            for (const stack_record& stack : stacks) stack_paths.push_back(stack.path);
            EXPECT_EQ(stack_paths, kept_albums);
        }
    }
}

TEST_F(Catalogue, AlbumListingsTakeTheirPrefixLiterally) {
    for (const file_kind& kind : file_kinds) {
        SCOPED_TRACE(kind.name);
        const std::string name = dir / ("listing-" + std::to_string(&kind - file_kinds) + ".db");
        kind.prepare(name);
        collections_catalogue catalogue;
        ASSERT_TRUE(catalogue.open(name));
        // The albums mix case, a literal "_", an empty last segment ("Trips/") and paths starting
        // with "/", so any pattern or case-blind prefix match would list extra albums.
        for (const char* album : {"Trips/2012", "Trips/2012/Rome", "Trip", "Trips", "trips/2013",
                                  "Trips_/x", "Trips/", "Tripsx/2014", "/a", "/a/b", "/ab"}) {
            ASSERT_TRUE(catalogue.add_album(album));
        }
        struct listing {
            const char* prefix;
            bool recursive;
            strings albums;
        };
        // Non-recursive listings keep only direct children. "Trips/" gives Trips/2012 and "Trips/"
        // but not Trips/2012/Rome, and "" gives only the albums without a "/". Results come back
        // in the order added.
        const listing cases[] = {
            {"Trips/", false, {"Trips/2012", "Trips/"}},
            {"Trips/", true, {"Trips/2012", "Trips/2012/Rome", "Trips/"}},
            {"Trips/2012/", true, {"Trips/2012/Rome"}},
            {"trips/", true, {"trips/2013"}},
            {"Trip_/", true, {}},
            {"%/", true, {}},
            {"/", false, {"/a", "/ab"}},
            {"/a/", true, {"/a/b"}},
            {"", false, {"Trip", "Trips"}},
            {"",
             true,
             {"Trips/2012", "Trips/2012/Rome", "Trip", "Trips", "trips/2013", "Trips_/x", "Trips/",
              "Tripsx/2014", "/a", "/a/b", "/ab"}},
        };
        for (const listing& c : cases) {
            SCOPED_TRACE(std::string("prefix \"") + c.prefix + "\"" +
                         (c.recursive ? " recursive" : ""));
            // The "earlier" entry shows that list_albums appends to its output and leaves what it
            // held.
            strings albums{"earlier"};
            EXPECT_TRUE(catalogue.list_albums(c.prefix, c.recursive, albums));
            strings expected{"earlier"};
            expected.insert(expected.end(), c.albums.begin(), c.albums.end());
            EXPECT_EQ(albums, expected);
        }
    }
}

TEST_F(Catalogue, StacksComeBackInTheOrderAdded) {
    collections_catalogue catalogue;
    ASSERT_TRUE(catalogue.open(file));
    ASSERT_TRUE(catalogue.add_stack({"Rome", 2, "/photos/rome", 1, "file:///photos/rome/1.jpg"}));
    ASSERT_TRUE(catalogue.add_stack({"Empty", 0, "", 0, ""}));
    // The reserved column comes back as one space, as "[ ]" shows, although both records passed
    // empty text.
    EXPECT_EQ(query("SELECT name, kind, path, recursive, image_on_the_top_url, '[' || reserved"
                    " || ']' FROM stack_tbl;"),
              "Rome|2|/photos/rome|1|file:///photos/rome/1.jpg|[ ]\nEmpty|0||0||[ ]\n");
    // Rows written by others: numbers read as the number their text begins with, missing
    // values as empty text and 0.
    query("INSERT INTO stack_tbl (name, kind, recursive) VALUES (NULL, '7 days', 'yes');");
    std::vector<stack_record> stacks;
    ASSERT_TRUE(catalogue.get_stacks(stacks));
    ASSERT_EQ(stacks.size(), 3u);
    EXPECT_EQ(stacks[0].name, "Rome");
    EXPECT_EQ(stacks[0].kind, 2);
    EXPECT_EQ(stacks[0].path, "/photos/rome");
    EXPECT_EQ(stacks[0].recursive, 1);
    EXPECT_EQ(stacks[0].image_on_the_top_url, "file:///photos/rome/1.jpg");
    EXPECT_EQ(stacks[1].name, "Empty");
    // The NULL name reads as empty text. Below, '7 days' reads as 7 and 'yes' as 0, since it
    // begins with no number.
    EXPECT_EQ(stacks[2].name, "");
    EXPECT_EQ(stacks[2].kind, 7);
    EXPECT_EQ(stacks[2].path, "");
    EXPECT_EQ(stacks[2].recursive, 0);

    EXPECT_TRUE(catalogue.clear_stacks());
    EXPECT_EQ(query("SELECT count(*) FROM stack_tbl;"), "0\n");
}

TEST_F(Catalogue, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int per_writer = 80;
    // Each writer is a closure over its own album prefix. Its distinct exit codes show which step
    // failed: 1 open, 2 add_album, 3 add_image, 4 delete_album.
    auto writer = [this](const std::string& name) {
        return [this, name] {
            collections_catalogue catalogue;  // both make the tables of a missing file
            if (!catalogue.open(file)) return 1;
            for (int i = 0; i < per_writer; ++i) {
                const std::string album = name + "/" + std::to_string(i);
                if (!catalogue.add_album(album)) return 2;
                if (!catalogue.add_image(album + "/a.jpg", album)) return 3;
                // Odd-numbered albums are deleted right after they are added, so each writer
                // leaves 40 albums with one image each: 80 of each across both writers.
                if (i % 2 == 1 && !catalogue.delete_album(album)) return 4;
            }
            return 0;
        };
    };
    ASSERT_TRUE(run_together({writer("first"), writer("second")}));
    EXPECT_EQ(query("SELECT count(*) FROM sqlite_master WHERE type='table';"), "4\n");
    // A count equal to the distinct count shows that no album row was doubled or lost under the
    // two writers.
    EXPECT_EQ(query("SELECT count(*), count(DISTINCT folder) FROM album_tbl;"), "80|80\n");
    // Only images whose album still exists are counted. Eighty here shows that every deleted
    // album's image went with it and that no kept image was lost.
    EXPECT_EQ(query("SELECT count(*) FROM virtual_image_tbl WHERE album_folder IN"
                    " (SELECT folder FROM album_tbl);"),
              "80\n");
}

}  // namespace
}  // namespace osb::test
