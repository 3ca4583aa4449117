// The local volume browser: the relay of the process-wide notifications, renames that keep what
// is at the new path, listings with filters, streams and the other file operations, all on a
// temporary folder.
#include "desktop/fs_volume_browser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/notifications.h"
#include "tests/foundation/folder_fixture.h"

namespace {

namespace fs = std::filesystem;
using osb::test::read_text;
using osb::test::temp_folder;

// Writes down, in order, what reached it: events as "event:<label>", texts as "<label>:<text>".
struct journal {
    // The tests compare this whole vector, so both the order of entries and their count are
    // checked, and each case clears it before it starts.
    std::vector<std::string> lines;
};

// Keeps a raw pointer to its journal, so the journal must outlive it; the browser's delegate in
// turn holds a raw pointer to this listener.
struct text_listener {
    text_listener(journal& j, std::string l) : log(&j), label(std::move(l)) {}
    void heard(const std::string& text) { log->lines.push_back(label + ":" + text); }
    journal* log;
    std::string label;
};

// Shaped like text_listener but takes no argument, to match the browser's mounted and unmounted
// events.
struct event_listener {
    event_listener(journal& j, std::string l) : log(&j), label(std::move(l)) {}
    void fired() { log->lines.push_back("event:" + label); }
    journal* log;
    std::string label;
};

using text_funct = osb::delegate_funct_p1<text_listener, std::string>;

// The six process-wide delegates and the browser delegate each one is relayed to.
struct relay_pair {
    const char* name;
    osb::delegate_p1<std::string>* global;
    // A pointer to member, applied to a particular browser as browser.*own, so one table can reach
    // the matching delegate of any browser.
    osb::delegate_p1<std::string> osb::volume_browser::*own;
    const char* event;  // the event fired first, or null
};
// Only the two volume pairs name an event. For them the expected journal is the event line and
// then the text line; the four path notifications give the text line alone.
const relay_pair relay_pairs[] = {
    {"volume_mounted", &osb::volume_mounted, &osb::volume_browser::volume_mounted, "mounted"},
    {"volume_unmounted", &osb::volume_unmounted, &osb::volume_browser::volume_unmounted,
     "unmounted"},
    {"path_notification_2", &osb::path_notification_2, &osb::volume_browser::notification_2,
     nullptr},
    {"path_notification_3", &osb::path_notification_3, &osb::volume_browser::notification_3,
     nullptr},
    {"path_notification_4", &osb::path_notification_4, &osb::volume_browser::notification_4,
     nullptr},
    {"path_notification_5", &osb::path_notification_5, &osb::volume_browser::notification_5,
     nullptr},
};

// Listens to every delegate and both events of a browser, each under its own label.
struct browser_watch {
    // Each listener is pushed first and then registered through listeners.back().get(), so the
    // delegate holds the heap address, which stays put as the vector grows.
    explicit browser_watch(osb::fs_volume_browser& b) : browser(b) {
        for (const relay_pair& p : relay_pairs) {
            listeners.push_back(std::make_unique<text_listener>(log, p.name));
            (browser.*p.own).add(text_funct(listeners.back().get(), &text_listener::heard));
        }
        browser.volume_mounted_event.connect(
            osb::funct<event_listener>(&mounted, &event_listener::fired));
        browser.volume_unmounted_event.connect(
            osb::funct<event_listener>(&unmounted, &event_listener::fired));
    }
    osb::fs_volume_browser& browser;
    journal log;
    // Held by unique_ptr because the delegates keep raw pointers; storing the listeners by value
    // would move them when the vector reallocates.
    std::vector<std::unique_ptr<text_listener>> listeners;
    // Built from log before the constructor body runs; this works because log is declared above
    // these two members and is constructed first.
    event_listener mounted{log, "mounted"};
    event_listener unmounted{log, "unmounted"};
};

// Index 10 is the only capability expected off. The instance query answers with the most recently
// built browser that is still alive, or null.
TEST(FsVolumeBrowser, IsALocalVolumeWithFlagTenOff) {
    {
        osb::fs_volume_browser browser;
        EXPECT_EQ(browser.volume_kind.value, osb::volume_kind_local);
        for (std::size_t i = 0; i < osb::volume_capability_count; ++i)
            EXPECT_EQ(browser.capabilities[i].value, i != 10) << "flag " << i;
        EXPECT_EQ(osb::fs_volume_browser_instance(), &browser);
        {
            osb::fs_volume_browser newer;
            EXPECT_EQ(osb::fs_volume_browser_instance(), &newer);
        }
        // The newer one is gone: nothing names it any more.
        EXPECT_EQ(osb::fs_volume_browser_instance(), nullptr);
    }
    EXPECT_EQ(osb::fs_volume_browser_instance(), nullptr);
}

TEST(FsVolumeBrowser, RelaysEachGlobalDelegateIntoItsOwnAfterItsEvent) {
    osb::fs_volume_browser browser;
    browser_watch watch(browser);
    // Nothing arrives before connecting.
    for (const relay_pair& p : relay_pairs) p.global->invoke("early");
    EXPECT_TRUE(watch.log.lines.empty());

    browser.connect_notifications();
    for (const relay_pair& p : relay_pairs) {
        SCOPED_TRACE(p.name);
        watch.log.lines.clear();
        p.global->invoke("/Volumes/CARD");
        std::vector<std::string> expected;
        // For a volume pair the event must reach the journal before the relayed text.
        if (p.event) expected.push_back(std::string("event:") + p.event);
        expected.push_back(std::string(p.name) + ":/Volumes/CARD");
        EXPECT_EQ(watch.log.lines, expected);
    }
    browser.disconnect_notifications();
    watch.log.lines.clear();
    for (const relay_pair& p : relay_pairs) p.global->invoke("late");
    EXPECT_TRUE(watch.log.lines.empty());
}

// Each connect adds one more relay and each disconnect takes away one. The other browser shows
// that a disconnect removes only the relays of the browser it is called on.
TEST(FsVolumeBrowser, ConnectingTwiceRelaysTwiceAndEachDisconnectTakesOneRelay) {
    osb::fs_volume_browser browser;
    osb::fs_volume_browser other;  // its relays stay while this browser's go
    browser_watch watch(browser);
    browser_watch other_watch(other);
    browser.connect_notifications();
    other.connect_notifications();
    browser.connect_notifications();

    const auto heard_per_delegate = [&](std::size_t expected, std::size_t expected_other) {
        for (const relay_pair& p : relay_pairs) {
            SCOPED_TRACE(p.name);
            watch.log.lines.clear();
            other_watch.log.lines.clear();
            p.global->invoke("x");
            const auto texts = [&](const journal& j) {
                return static_cast<std::size_t>(
                    std::count(j.lines.begin(), j.lines.end(), std::string(p.name) + ":x"));
            };
            EXPECT_EQ(texts(watch.log), expected);
            EXPECT_EQ(texts(other_watch.log), expected_other);
        }
    };
    // The browser is connected twice and the other once, so each "x" is heard twice by the
    // browser's watch and once by the other's.
    heard_per_delegate(2, 1);
    browser.disconnect_notifications();
    heard_per_delegate(1, 1);
    browser.disconnect_notifications();
    heard_per_delegate(0, 1);
    // A third disconnect, with no relay left, must do nothing and must not take the other
    // browser's relay.
    browser.disconnect_notifications();  // nothing of this browser left: changes nothing
    heard_per_delegate(0, 1);
    other.disconnect_notifications();
    heard_per_delegate(0, 0);
}

// The browser below connects twice and is then destroyed, so its destructor has to remove both
// relays from every global delegate.
TEST(FsVolumeBrowser, ABrowserDestroyedWhileConnectedLeavesNoRelayBehind) {
    osb::fs_volume_browser other;
    browser_watch other_watch(other);
    other.connect_notifications();
    {
        osb::fs_volume_browser browser;
        browser.connect_notifications();
        browser.connect_notifications();
    }
    // The gone browser's relays would call into freed memory; only the other one hears.
    for (const relay_pair& p : relay_pairs) p.global->invoke("after");
    std::vector<std::string> expected;
    for (const relay_pair& p : relay_pairs) {
        if (p.event != nullptr) expected.push_back(std::string("event:") + p.event);
        expected.push_back(std::string(p.name) + ":after");
    }
    // Per pair in table order: the event line, when there is one, and then the text line. Nothing
    // from the destroyed browser may appear between them.
    EXPECT_EQ(other_watch.log.lines, expected);
    other.disconnect_notifications();
}

// Disconnects a browser when it hears something.
struct disconnecter {
    // Disconnects while a delegate invocation is still in progress.
    void heard(const std::string&) { browser->disconnect_notifications(); }
    osb::fs_volume_browser* browser;
};

TEST(FsVolumeBrowser, DisconnectingDuringAnInvocationStopsTheRelayAtOnce) {
    // From a listener ahead of the relay in the global delegate: the relay, marked dead, hears
    // nothing of this invocation. From the browser's own listener (inside the relay): the
    // relay finishes this invocation and hears nothing later.
    for (const bool ahead : {true, false}) {
        SCOPED_TRACE(ahead ? "listener ahead of the relay" : "listener inside the relay");
        osb::fs_volume_browser browser;
        browser_watch watch(browser);
        disconnecter stop{&browser};
        using stop_funct = osb::delegate_funct_p1<disconnecter, std::string>;
        // Added before connect_notifications, so it sits ahead of the browser's relay in the
        // global delegate and runs first.
        if (ahead) osb::path_notification_3.add(stop_funct(&stop, &disconnecter::heard));
        browser.connect_notifications();
        // Added after browser_watch registered its listener, so the watch hears "first" before
        // this listener disconnects.
        if (!ahead) browser.notification_3.add(stop_funct(&stop, &disconnecter::heard));

        osb::path_notification_3.invoke("first");
        const std::vector<std::string> first =
            ahead ? std::vector<std::string>{}
                  : std::vector<std::string>{"path_notification_3:first"};
        EXPECT_EQ(watch.log.lines, first);
        osb::path_notification_3.invoke("second");
        // volume_mounted is invoked too, to show that the disconnect removed every relay and not
        // only the one that was firing.
        osb::volume_mounted.invoke("second");
        EXPECT_EQ(watch.log.lines, first);
        // path_notification_3 outlives this iteration while stop does not, so stop is taken off
        // here. In the other case stop sits on the browser's own delegate and is destroyed with
        // the browser.
        if (ahead) osb::path_notification_3.remove(stop_funct(&stop, &disconnecter::heard));
    }
}

class FsVolumeBrowserFiles : public ::testing::Test {
  protected:
    // Stops the test if the temporary folder could not be made. dir is declared before browser, so
    // the browser is destroyed first.
    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }
    temp_folder dir;
    osb::fs_volume_browser browser;
};

TEST_F(FsVolumeBrowserFiles, RenamesNeverReplaceWhatIsAtTheNewPath) {
    enum class item { nothing, file, folder };
    struct row {
        const char* name;
        bool folder_op;  // rename_folder, else rename_file
        item source;
        item target;
        bool expected;
    };
    const row rows[] = {
        {"file to a free name", false, item::file, item::nothing, true},
        {"file onto a file", false, item::file, item::file, false},
        {"file onto a folder", false, item::file, item::folder, false},
        {"missing file", false, item::nothing, item::nothing, false},
        {"folder to a free name", true, item::folder, item::nothing, true},
        {"folder onto an empty folder", true, item::folder, item::folder, false},
        {"folder onto a file", true, item::folder, item::file, false},
        {"file through rename_folder onto a file", true, item::file, item::file, false},
    };
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row works in its own folder ("case0/", "case1/" and so on), so a rename in one row
        // cannot meet the leftovers of another.
        const std::string base = "case" + std::to_string(n++) + "/";
        dir.folder(base);
        const std::string from = dir / (base + "old name"), to = dir / (base + "new name");
        if (r.source == item::file) dir.file(base + "old name", "moved");
        // The source folder holds a file, so a successful move can be confirmed by reading it at
        // the new path.
        if (r.source == item::folder) dir.file(base + "old name/inside.jpg", "inside");
        if (r.target == item::file) dir.file(base + "new name", "kept");
        // The empty target folder makes the case strict: a plain POSIX rename would replace an
        // empty folder, yet here the rename must fail and leave it.
        if (r.target == item::folder) dir.folder(base + "new name");

        EXPECT_EQ(r.folder_op ? browser.rename_folder(from, to) : browser.rename_file(from, to),
                  r.expected);
        if (r.expected) {
            EXPECT_FALSE(fs::exists(from));
            if (r.source == item::file) {
                EXPECT_EQ(read_text(to), "moved");
            }
            if (r.source == item::folder) {
                EXPECT_EQ(read_text(to + "/inside.jpg"), "inside");
            }
            // On success the checks that both sides are unchanged do not apply.
            continue;
        }
        // Both sides as they were.
        if (r.source == item::file) {
            EXPECT_EQ(read_text(from), "moved");
        }
        if (r.source == item::folder) {
            EXPECT_EQ(read_text(from + "/inside.jpg"), "inside");
        }
        if (r.target == item::file) {
            EXPECT_EQ(read_text(to), "kept");
        }
        if (r.target == item::folder) {
            // The target folder must still be empty, which shows that nothing was moved into it.
            EXPECT_TRUE(fs::is_empty(to));
        }
        if (r.target == item::nothing) {
            EXPECT_FALSE(fs::exists(to));
        }
    }
}

TEST_F(FsVolumeBrowserFiles, ListsFilesByExtensionAndFolders) {
    // The cases cover a suffix without a dot ("jpg"), hidden names, a hidden folder and a double
    // extension. Filters match only the last extension and ignore case.
    for (const char* name : {"a.JPG", "b.cr2", "c.png", ".hidden.jpg", "jpg", "x.jpg.png",
                             "Album/d.jpg", "Album/Deeper/e.CR2", ".trips/f.jpg"})
        dir.file(name);
    dir.folder("Empty");
    // The listing order is not fixed, so results are compared after sorting.
    const auto sorted = [](osb::string_list list) {
        std::sort(list.begin(), list.end());
        return list;
    };
    // Turns names relative to the folder into full paths, in the form the browser returns them.
    const auto under = [&](std::initializer_list<const char*> names) {
        osb::string_list out;
        for (const char* name : names) out.push_back(dir / name);
        return sorted(out);
    };
    struct row {
        const char* name;
        bool recursive;
        osb::string_list filters;
        osb::string_list expected;
    };
    const row rows[] = {
        {"one level", false, {".jpg", ".cr2"}, under({"a.JPG", "b.cr2"})},
        {"every level",
         true,
         {".jpg", ".cr2"},
         under({"a.JPG", "b.cr2", "Album/d.jpg", "Album/Deeper/e.CR2"})},
        {"one filter", true, {".png"}, under({"c.png", "x.jpg.png"})},
        {"no filter", true, {}, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        osb::string_list out;
        EXPECT_TRUE(browser.get_files(dir.path(), r.recursive, r.filters, out));
        EXPECT_EQ(sorted(out), r.expected);
    }

    osb::string_list folders;
    EXPECT_TRUE(browser.get_folders(dir.path(), false, folders));
    // Hidden ".trips" is left out and the empty folder is kept.
    EXPECT_EQ(sorted(folders), under({"Album", "Empty"}));
    folders.clear();
    EXPECT_TRUE(browser.get_folders(dir.path(), true, folders));
    EXPECT_EQ(sorted(folders), under({"Album", "Album/Deeper", "Empty"}));

    std::vector<osb::file_info> records;
    // Both calls fail here and have no effect: no records are filled in and no file appears in the
    // album.
    EXPECT_FALSE(browser.get_files_info(dir.path(), true, {".jpg"}, records));
    EXPECT_TRUE(records.empty());
    EXPECT_FALSE(browser.add_file_to_folder(dir / "a.JPG", dir / "Album"));
    EXPECT_FALSE(fs::exists(dir / "Album/a.JPG"));

    osb::string_list volumes;
    EXPECT_TRUE(browser.get_volumes(volumes));
    ASSERT_FALSE(volumes.empty());
    // The root "/" comes first in the volume list.
    EXPECT_EQ(volumes.front(), "/");
}

TEST_F(FsVolumeBrowserFiles, StreamsWriteAndReadTheFile) {
    const std::string path = dir / "photo.jpg";
    {
        std::unique_ptr<osb::stream> out = browser.open_write_stream(path);
        ASSERT_NE(out, nullptr);
        ASSERT_TRUE(out->opened.value);
        // The bytes contain a NUL at index 2, so the string is built with an explicit length of 7.
        // read_rest must return all 7 bytes and not stop at the NUL.
        const std::string bytes("\xFF\xD8\0body", 7);
        EXPECT_EQ(out->write(bytes, 0, 7), 7);
        EXPECT_TRUE(out->close());
    }
    std::unique_ptr<osb::stream> in = browser.open_read_stream(path);
    ASSERT_NE(in, nullptr);
    ASSERT_TRUE(in->opened.value);
    EXPECT_EQ(in->read_rest(), std::string("\xFF\xD8\0body", 7));
    EXPECT_EQ(browser.get_file_size(path), 7);

    // Failed opens still give a stream, closed.
    std::unique_ptr<osb::stream> missing = browser.open_read_stream(dir / "missing.jpg");
    ASSERT_NE(missing, nullptr);
    EXPECT_FALSE(missing->opened.value);
    std::unique_ptr<osb::stream> nowhere = browser.open_write_stream(dir / "no folder/x.jpg");
    ASSERT_NE(nowhere, nullptr);
    EXPECT_FALSE(nowhere->opened.value);
    // A write stream does not create missing parent folders.
    EXPECT_FALSE(fs::exists(dir / "no folder"));
    // A missing file reports size 0, not an error value.
    EXPECT_EQ(browser.get_file_size(dir / "missing.jpg"), 0);
}

TEST_F(FsVolumeBrowserFiles, CreatesTestsCopiesAndDeletes) {
    const std::string album = dir / "Album";
    EXPECT_FALSE(browser.folder_exists(album));
    EXPECT_TRUE(browser.create_folder(album));
    // create_folder fails on a folder that already exists and on a missing parent, so it makes one
    // level at a time.
    EXPECT_FALSE(browser.create_folder(album));
    EXPECT_FALSE(browser.create_folder(dir / "no parent/child"));
    EXPECT_TRUE(browser.folder_exists(album));
    EXPECT_FALSE(browser.file_exists(album));

    const std::string photo = dir.file("a.jpg", "photo");
    EXPECT_TRUE(browser.file_exists(photo));
    EXPECT_FALSE(browser.folder_exists(photo));
    // The third argument decides replacement: false refuses an existing destination and leaves it
    // unchanged, true overwrites it.
    EXPECT_TRUE(browser.copy_file(photo, album + "/a.jpg", false));
    dir.file("b.jpg", "other");
    EXPECT_FALSE(browser.copy_file(dir / "b.jpg", album + "/a.jpg", false));
    EXPECT_EQ(read_text(album + "/a.jpg"), "photo");
    EXPECT_TRUE(browser.copy_file(dir / "b.jpg", album + "/a.jpg", true));
    EXPECT_EQ(read_text(album + "/a.jpg"), "other");

    // delete_folder refuses a folder that is not empty, so the file has to go first. Deleting that
    // file a second time fails.
    EXPECT_FALSE(browser.delete_folder(album));  // not empty
    EXPECT_TRUE(browser.delete_file(album + "/a.jpg"));
    EXPECT_FALSE(browser.delete_file(album + "/a.jpg"));
    EXPECT_TRUE(browser.delete_folder(album));
    EXPECT_FALSE(fs::exists(album));

    const osb::open_option option = browser.get_open_option(photo);
    EXPECT_EQ(option.url, "file://" + photo);
    EXPECT_TRUE(option.user.empty() && option.password.empty());
    EXPECT_EQ(browser.zero_operation(), 0);
}

}  // namespace
