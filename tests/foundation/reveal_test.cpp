// Tests of showing an item in the file manager: items that are not there; no session bus; and,
// on a private bus from dbus-run-session, a stand-in file manager the test exports, which
// records what it was asked to show (names that need escaping, folders, links, a normalised
// path), refuses, or is missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/file_ops.h"
#include "foundation/log_recorder.h"
#include "tests/foundation/bus_child.h"
#include "tests/foundation/fake_file_manager.h"
#include "tests/foundation/folder_fixture.h"

namespace osb {
namespace {

constexpr const char* private_bus_flag = "KV_FILE_MANAGER_BUS_TESTS";

TEST(RevealInFinder, NothingThereIsNotShown) {
    test::temp_folder folder;
    for (const std::string& path : {folder / "missing.jpg", folder / "no/such/folder",
                                    std::string(), std::string("a\0b", 3)}) {
        SCOPED_TRACE(path);
        recording_log log;
        EXPECT_FALSE(reveal_in_finder(path));
        EXPECT_TRUE(log.contains("Nothing to show in the file manager")) << log.text();
        EXPECT_FALSE(log.contains("session bus")) << log.text();  // nobody was asked
    }
}

TEST(RevealInFinder, WithoutASessionBus) {
    test::temp_folder folder;
    const std::string photo = folder.file("a.jpg");
    {
        test::scoped_env env;
        env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder.path() + "/none");
        recording_log log;
        EXPECT_FALSE(reveal_in_finder(photo));
        EXPECT_TRUE(log.contains("no session bus for the file manager")) << log.text();
    }
    {
        test::scoped_env env;
        env.unset("DBUS_SESSION_BUS_ADDRESS");
        env.set("XDG_RUNTIME_DIR", folder.path());
        env.unset("DISPLAY");
        recording_log log;
        EXPECT_FALSE(reveal_in_finder(photo));
        EXPECT_TRUE(log.contains("no session bus for the file manager")) << log.text();
    }
}

// The tests below run in a child under dbus-run-session, where they are registered.
TEST(RevealInFinder, OnAPrivateSessionBus) {
    const test::private_bus_run run =
        test::run_under_private_bus(private_bus_flag, "RevealOnBus.*");
    ASSERT_TRUE(run.spawned) << "dbus-run-session (package dbus) is needed";
    EXPECT_TRUE(run.passed(4)) << run.report;
}

// ---- on the private bus ----

void shows_the_item() {
    test::fake_file_manager manager;
    ASSERT_TRUE(manager.ready());
    test::temp_folder folder;  // its path needs no escaping: /tmp/kvtest-XXXXXX
    const std::string base = "file://" + folder.path();
    folder.folder("Card");
    ASSERT_EQ(::symlink("a b.jpg", (folder / "link.jpg").c_str()), 0);
    const struct {
        std::string made;   // a file made, or "" for none
        std::string given;  // the path given, relative to the folder
        std::string shown;  // the location shown, relative to the folder's
    } cases[] = {
        {"a b.jpg", "a b.jpg", "/a%20b.jpg"},
        {"Z\xC3\xBCrich.jpg", "Z\xC3\xBCrich.jpg", "/Z%C3%BCrich.jpg"},
        {"100%#?.jpg", "100%#?.jpg", "/100%25%23%3F.jpg"},
        {"quote\"'.jpg", "quote\"'.jpg", "/quote%22'.jpg"},
        {"", "Card", "/Card"},
        {"", "Card/", "/Card"},
        {"", "link.jpg", "/link.jpg"},  // the link itself, not its target
        {"x/y.jpg", "x//y.jpg", "/x/y.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        if (!c.made.empty()) folder.file(c.made);
        recording_log log(log_level::warning);
        EXPECT_TRUE(reveal_in_finder(folder / c.given));
        EXPECT_EQ(log.text(), "");
        const auto calls = manager.take_calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].uris, std::vector<std::string>{base + c.shown});
        EXPECT_EQ(calls[0].startup_id, "");
    }
}

void a_missing_item_is_not_sent() {
    test::fake_file_manager manager;
    ASSERT_TRUE(manager.ready());
    test::temp_folder folder;
    EXPECT_FALSE(reveal_in_finder(folder / "gone.jpg"));
    EXPECT_TRUE(manager.take_calls().empty());
}

void a_refusal_is_false() {
    test::fake_file_manager manager;
    ASSERT_TRUE(manager.ready());
    manager.refuse(true);
    test::temp_folder folder;
    recording_log log;
    EXPECT_FALSE(reveal_in_finder(folder.file("a.jpg")));
    EXPECT_EQ(manager.take_calls().size(), 1u);
    EXPECT_TRUE(log.contains("no file manager showed")) << log.text();
    EXPECT_TRUE(log.contains("The folder cannot be opened")) << log.text();
}

void no_file_manager() {
    test::temp_folder folder;
    recording_log log;
    EXPECT_FALSE(reveal_in_finder(folder.file("a.jpg")));
    EXPECT_TRUE(log.contains("no file manager showed")) << log.text();
    EXPECT_TRUE(log.contains("org.freedesktop.FileManager1")) << log.text();
}

const bool registered =
    test::register_on_private_bus(private_bus_flag, "RevealOnBus",
                                  {
                                      {"ShowsTheItem", shows_the_item},
                                      {"AMissingItemIsNotSent", a_missing_item_is_not_sent},
                                      {"ARefusalIsFalse", a_refusal_is_false},
                                      {"NoFileManager", no_file_manager},
                                  });

}  // namespace
}  // namespace osb
