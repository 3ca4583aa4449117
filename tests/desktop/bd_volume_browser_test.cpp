// The catalogue browser over a real catalogue file: what it is built as, its albums and filed
// images through the browser operations, the streams it hands out, the listing state all its
// instances share, and what it answers without a catalogue.
#include "desktop/bd_volume_browser.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "foundation/folder_fixture.h"
#include "foundation/log_recorder.h"
#include "foundation/path.h"
#include "sqlite_files.h"

namespace osb::test {
namespace {

using strings = std::vector<std::string>;

// Each test gets a fresh temporary folder and a browser opened on collections.db inside it. No
// file exists there before SetUp, so open must succeed on a path that does not exist yet.
class CatalogueBrowser : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(browser.open(file)); }

    // EXPECT rather than ASSERT, so the helper still returns the list and the caller's comparison
    // shows what came back.
    strings folders(std::string_view path, bool recursive) {
        strings out;
        EXPECT_TRUE(browser.get_folders(path, recursive, out));
        return out;
    }
    // Always recursive and filtered to ".jpg", so tests compare only which images lie in or below
    // an album.
    strings files(std::string_view path) {
        strings out;
        EXPECT_TRUE(browser.get_files(path, true, {".jpg"}, out));
        return out;
    }

    // Declared before file and browser. Members are built in order, so dir exists when file is
    // computed. They are destroyed in reverse, so the browser goes before the folder is removed.
    temp_folder dir;
    std::string file = dir / "collections.db";
    bd_volume_browser browser;
};

// Every capability flag is set except index 11.
TEST_F(CatalogueBrowser, IsBuiltAsTheCollectionsVolume) {
    for (std::size_t i = 0; i < browser.capabilities.size(); ++i) {
        EXPECT_EQ(browser.capabilities[i].value, i != 11) << "flag " << i;
    }
    EXPECT_EQ(browser.volume_kind.value, 1);
    strings volumes{"earlier"};
    EXPECT_TRUE(browser.get_volumes(volumes));
    // The catalogue appends its volume to those already listed rather than replacing them.
    EXPECT_EQ(volumes, (strings{"earlier", "Collections"}));
    const open_option option = browser.get_open_option("/photos/a.jpg");
    EXPECT_EQ(option.url, "file:///photos/a.jpg");
    EXPECT_EQ(option.user, "");
    EXPECT_EQ(option.password, "");

    // What the catalogue cannot do keeps the base answers.
    ASSERT_TRUE(browser.create_folder("/a"));
    ASSERT_TRUE(browser.add_file_to_folder("/a/b.jpg", "/a"));
    std::vector<file_info> infos;
    EXPECT_FALSE(browser.get_files_info("/a", true, {}, infos));
    EXPECT_TRUE(infos.empty());
    EXPECT_FALSE(browser.rename_folder("/a", "/c"));
    EXPECT_FALSE(browser.folder_exists("/a"));
    EXPECT_FALSE(browser.rename_file("/a/b.jpg", "/a/c.jpg"));
    EXPECT_FALSE(browser.copy_file("/a/b.jpg", "/a/c.jpg", true));
    EXPECT_EQ(browser.zero_operation(), 0);
    browser.empty_operation();
    EXPECT_EQ(browser.get_file_size("/a/b.jpg"), 0);
    // get_file_date answers the current time, which the two std::time readings bracket.
    const std::time_t before = std::time(nullptr);
    const date_time date = browser.get_file_date("/a/b.jpg");
    const file_info info = browser.get_file_info("/a/b.jpg");
    const std::time_t after = std::time(nullptr);
    EXPECT_GE(date.value(), before);
    EXPECT_LE(date.value(), after);
    EXPECT_EQ(info.name, "");
    EXPECT_EQ(info.data_size, 0);
    // The sqlite3 shell reads the file on its own, so these rows are what the browser wrote to
    // disk.
    EXPECT_EQ(sqlite_cli(file, "SELECT folder FROM album_tbl;"), "/a\n");
    EXPECT_EQ(sqlite_cli(file, "SELECT filename, album_folder FROM virtual_image_tbl;"),
              "/a/b.jpg|/a\n");
}

// Albums below "Trips" are matched as "Trips/…", so "Trip" is not below it. Non-recursive listings
// stop one level down, and matching is case-sensitive.
TEST_F(CatalogueBrowser, ListsTheAlbumsBelowAPath) {
    for (const char* album : {"Trips/2012", "Trips/2012/Rome", "Trip", "Home"}) {
        ASSERT_TRUE(browser.create_folder(album));
    }
    EXPECT_EQ(folders("Trips", false), strings{"Trips/2012"});
    EXPECT_EQ(folders("Trips/", false), strings{"Trips/2012"});
    EXPECT_EQ(folders("Trips", true), (strings{"Trips/2012", "Trips/2012/Rome"}));
    EXPECT_EQ(folders("trips", true), strings{});
    // "Trips/2012" is not top-level because it holds a slash, and "Trips" itself was never
    // created. Results come in creation order.
    EXPECT_EQ(folders("", false), (strings{"Trip", "Home"}));
    EXPECT_EQ(folders("Trips/2012/Rome", true), strings{});
}

// split_path gives each image its own folder as its album.
TEST_F(CatalogueBrowser, ListsTheImagesOfAnAlbumAndTheAlbumsBelowIt) {
    for (const char* path : {"/a/1.jpg", "/a/b/2.jpg", "/ab/3.jpg", "/A/4.jpg", "/a%/5.jpg"}) {
        std::string album, name;
        split_path(path, album, name);
        ASSERT_TRUE(browser.add_file_to_folder(path, album));
    }
    // "/ab" and "/A" are neither "/a" nor below it, so a plain prefix match or a case-blind one
    // would fail here.
    EXPECT_EQ(files("/a"), (strings{"/a/1.jpg", "/a/b/2.jpg"}));
    EXPECT_EQ(files("/a/"), strings{"/a/b/2.jpg"});  // "/a/" itself holds no image
    EXPECT_EQ(files("/a/b"), strings{"/a/b/2.jpg"});
    // "%" matches only itself, not as a pattern.
    EXPECT_EQ(files("/a%"), strings{"/a%/5.jpg"});
    EXPECT_EQ(files("/"),
              (strings{"/a/1.jpg", "/a/b/2.jpg", "/ab/3.jpg", "/A/4.jpg", "/a%/5.jpg"}));
    EXPECT_EQ(files(""), files("/"));
}

// Deleting an album removes its row and the images filed in it, but leaves the album below it and
// that album's image.
TEST_F(CatalogueBrowser, DeletingAnAlbumKeepsTheAlbumsBelowIt) {
    ASSERT_TRUE(browser.create_folder("/trips"));
    ASSERT_TRUE(browser.create_folder("/trips/rome"));
    ASSERT_TRUE(browser.add_file_to_folder("/x/1.jpg", "/trips"));
    ASSERT_TRUE(browser.add_file_to_folder("/x/2.jpg", "/trips/rome"));
    ASSERT_TRUE(browser.delete_folder("/trips"));
    EXPECT_EQ(sqlite_cli(file, "SELECT folder FROM album_tbl;"), "/trips/rome\n");
    EXPECT_EQ(sqlite_cli(file, "SELECT filename FROM virtual_image_tbl;"), "/x/2.jpg\n");
    // Answers true when the album is already gone.
    EXPECT_TRUE(browser.delete_folder("/trips"));  // nothing left to delete
}

// Opening a write stream files the image at once, under the album its path gives. The paths test a
// quote, an underscore and a name with no folder.
TEST_F(CatalogueBrowser, FilesAWrittenImageUntilItIsDeleted) {
    for (const std::string path :
         {"/photos/rome/a.jpg", "/photos/it's/b.jpg", "/photos/2012_Rome/c.jpg", "d.jpg"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(browser.file_exists(path));
        const std::unique_ptr<stream> written = browser.open_write_stream(path);
        ASSERT_NE(written, nullptr);
        EXPECT_TRUE(browser.file_exists(path));
        EXPECT_TRUE(browser.delete_file(path));
        EXPECT_FALSE(browser.file_exists(path));
    }
    // The filename keeps the doubled slash, while its album has it collapsed to "/photos/rome".
    const std::unique_ptr<stream> kept = browser.open_write_stream("/photos//rome/e.jpg");
    EXPECT_EQ(sqlite_cli(file, "SELECT filename, album_folder FROM virtual_image_tbl;"),
              "/photos//rome/e.jpg|/photos/rome\n");
    // Neither another letter case nor a pattern finds or deletes it.
    for (const char* other :
         {"/Photos//rome/e.jpg", "/photos//rome/E.JPG", "/photos//rome/_.jpg", "/photos//rome/%"}) {
        EXPECT_FALSE(browser.file_exists(other)) << other;
        // Answers true even when nothing matched.
        EXPECT_TRUE(browser.delete_file(other));
    }
    EXPECT_TRUE(browser.file_exists("/photos//rome/e.jpg"));
}

// The write stream stores nothing: it is not opened, reads and writes move 0 bytes, and close
// answers false.
TEST_F(CatalogueBrowser, HandsOutStreamsThatReadTheFileOrStoreNothing) {
    const std::unique_ptr<stream> written = browser.open_write_stream("/p/a.jpg");
    ASSERT_NE(written, nullptr);
    EXPECT_FALSE(written->opened.value);
    const char bytes[] = "JPEG";
    EXPECT_EQ(written->write(std::span<const char>(bytes, 4), 0, 4), 0);
    char back[8] = {};
    EXPECT_EQ(written->read(std::span<char>(back), 0, 4), 0);
    EXPECT_FALSE(written->close());

    const std::string photo = dir.file("photo.jpg", "0123456789");
    // A read stream reads the file itself rather than the catalogue.
    const std::unique_ptr<stream> reader = browser.open_read_stream(photo);
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->opened.value);
    EXPECT_FALSE(reader->writable.value);
    EXPECT_EQ(reader->size.value, 10);
    EXPECT_EQ(reader->read(std::span<char>(back), 0, 4), 4);
    EXPECT_EQ(std::string(back, 4), "0123");
    // Its close answers false and leaves the file open to the end of the stream.
    EXPECT_FALSE(reader->close());
    EXPECT_TRUE(reader->opened.value);
    EXPECT_EQ(reader->read_rest(), "456789");

    // A missing file still yields a stream, one that is not opened and reads nothing.
    const std::unique_ptr<stream> missing = browser.open_read_stream(dir / "missing.jpg");
    ASSERT_NE(missing, nullptr);
    EXPECT_FALSE(missing->opened.value);
    EXPECT_EQ(missing->read(std::span<char>(back), 0, 4), 0);
}

// add_stack takes either loose fields or a stack_record. Removing "/photos/rome" leaves
// "/photos/Rome", so the match is case-sensitive.
TEST_F(CatalogueBrowser, KeepsStacks) {
    ASSERT_TRUE(browser.add_stack("Rome", 2, "/photos/rome", 1, "file:///photos/rome/1.jpg"));
    ASSERT_TRUE(browser.add_stack(stack_record{"Rome too", 0, "/photos/Rome", 0, ""}));
    EXPECT_TRUE(browser.remove_stack("/photos/rome"));
    std::vector<stack_record> stacks;
    ASSERT_TRUE(browser.get_stacks(stacks));
    ASSERT_EQ(stacks.size(), 1u);
    EXPECT_EQ(stacks[0].name, "Rome too");
    browser.clear_stacks();
    stacks.clear();
    ASSERT_TRUE(browser.get_stacks(stacks));
    EXPECT_TRUE(stacks.empty());
}

// All instances share a single last_listing record. Each get_folders call overwrites it, even one
// on a browser without a catalogue that answers false. A non-empty path gets a trailing slash if
// it lacks one.
TEST_F(CatalogueBrowser, EveryBrowserSharesTheLastListing) {
    bd_volume_browser other;  // without a catalogue: it still records what it was asked
    strings out;
    EXPECT_TRUE(browser.get_folders("Trips", true, out));
    EXPECT_EQ(bd_volume_browser::last_listing().current_folder, "Trips/");
    EXPECT_TRUE(bd_volume_browser::last_listing().recursive_listing);
    EXPECT_FALSE(other.get_folders("", false, out));
    EXPECT_EQ(bd_volume_browser::last_listing().current_folder, "");
    EXPECT_FALSE(bd_volume_browser::last_listing().recursive_listing);
    EXPECT_TRUE(browser.get_folders("/a/", false, out));
    EXPECT_EQ(bd_volume_browser::last_listing().current_folder, "/a/");
}

// Two browsers on one file list different albums 200 times each on two threads. With last_listing
// shared, this checks that each result follows the browser's own argument.
TEST_F(CatalogueBrowser, ListingsOnTwoThreadsKeepToTheirOwnPaths) {
    for (const char* album : {"/a/1", "/a/2", "/b/1"}) ASSERT_TRUE(browser.create_folder(album));
    bd_volume_browser second;
    ASSERT_TRUE(second.open(file));
    // Stops at the first wrong or failed listing and leaves its flag false. The flags are read
    // only after join.
    auto lister = [](bd_volume_browser& b, const char* path, strings expected, bool& same) {
        same = true;
        for (int i = 0; i < 200 && same; ++i) {
            strings out;
            same = b.get_folders(path, false, out) && out == expected;
        }
    };
    bool first_same = false, second_same = false;
    // std::ref makes the thread use this test's browser and flag rather than copies.
    std::thread one(lister, std::ref(browser), "/a", strings{"/a/1", "/a/2"}, std::ref(first_same));
    std::thread two(lister, std::ref(second), "/b", strings{"/b/1"}, std::ref(second_same));
    one.join();
    two.join();
    EXPECT_TRUE(first_same);
    EXPECT_TRUE(second_same);
}

// Closing twice answers true both times. Afterwards every catalogue operation answers false,
// leaves out and stacks as they were and logs nothing, while open_write_stream still hands out a
// stream.
TEST_F(CatalogueBrowser, WithoutACatalogueAnswersFalse) {
    EXPECT_TRUE(browser.close());
    EXPECT_TRUE(browser.close());
    recording_log log;
    strings out{"earlier"};
    std::vector<stack_record> stacks;
    EXPECT_FALSE(browser.get_folders("", true, out));
    EXPECT_FALSE(browser.get_files("", true, {}, out));
    EXPECT_FALSE(browser.create_folder("/a"));
    EXPECT_FALSE(browser.delete_folder("/a"));
    EXPECT_FALSE(browser.add_file_to_folder("/a/b.jpg", "/a"));
    EXPECT_FALSE(browser.delete_file("/a/b.jpg"));
    EXPECT_FALSE(browser.file_exists("/a/b.jpg"));
    EXPECT_FALSE(browser.get_stacks(stacks));
    EXPECT_FALSE(browser.add_stack(stack_record{}));
    EXPECT_FALSE(browser.remove_stack("/a"));
    browser.clear_stacks();
    EXPECT_NE(browser.open_write_stream("/a/b.jpg"), nullptr);
    EXPECT_EQ(out, strings{"earlier"});
    EXPECT_TRUE(stacks.empty());
    EXPECT_EQ(log.text(), "");

    // catalogue_path is static and shared by all browsers. open_default fails while it is empty
    // and opens the file once it is set. Clearing it again leaves this browser open and keeps
    // later tests from inheriting it.
    bd_volume_browser::catalogue_path.clear();
    EXPECT_FALSE(browser.open_default());
    bd_volume_browser::catalogue_path = file;
    EXPECT_TRUE(browser.open_default());
    bd_volume_browser::catalogue_path.clear();
    EXPECT_TRUE(browser.is_open());
}

}  // namespace
}  // namespace osb::test
