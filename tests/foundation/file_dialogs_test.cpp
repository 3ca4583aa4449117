// Tests of the file dialogs: type lists and file locations in this process; without a session
// bus; and on a private bus from dbus-run-session, where a stand-in portal the test exports
// records each dialog's call and answers it (the dialogs' options, chosen locations, a cancel,
// locations that are no local path, the check box, a portal that leaves, no portal).
#include "foundation/platform/file_dialogs.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/log_recorder.h"
#include "tests/foundation/bus_child.h"
#include "tests/foundation/fake_file_chooser_portal.h"
#include "tests/foundation/folder_fixture.h"

namespace osb {
namespace {

// Passed to run_under_private_bus, and read back by registered below, so the bus tests exist only
// in a process where this variable is set.
constexpr const char* private_bus_flag = "KV_FILE_DIALOG_BUS_TESTS";

// Each extension becomes a glob with both cases of every letter; * and empty entries are dropped,
// and glob metacharacters are bracketed so they match literally. Example: CR2 gives *.[cC][rR]2.
TEST(FileDialogs, TypeListsBecomeAnyCaseGlobs) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"jpg;png", {"*.[jJ][pP][gG]", "*.[pP][nN][gG]"}},
        {"jpg;*", {"*.[jJ][pP][gG]"}},
        {"*", {}},
        {"", {}},
        {"CR2;3fr", {"*.[cC][rR]2", "*.3[fF][rR]"}},
        {"tar.gz", {"*.[tT][aA][rR].[gG][zZ]"}},
        {"a*b?[", {"*.[aA][*][bB][?][[]"}},
        {"jpg;", {"*.[jJ][pP][gG]"}},
    };
    for (const auto& [types, globs] : cases) {
        SCOPED_TRACE(types);
        EXPECT_EQ(file_type_globs(types), globs);
    }
}

// Only file URIs with no host, or localhost, decode to a path; any other host or scheme, a plain
// path, an encoded NUL and the empty string all give "".
TEST(FileDialogs, LocalFileLocationsBecomePaths) {
    const std::string long_name(5000, 'n');
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"file:///home/me/a%20b.jpg", "/home/me/a b.jpg"},
        {"file:///home/me/Z%C3%BCrich", "/home/me/Z\xC3\xBCrich"},
        {"file://localhost/tmp/x", "/tmp/x"},
        {"FILE:///tmp/x", "/tmp/x"},
        {"file:///" + long_name, "/" + long_name},  // whole, past 1,024 bytes
        {"file://elsewhere/tmp/x", ""},
        {"https://example.org/a.jpg", ""},
        {"sftp://host/a.jpg", ""},
        {"/tmp/plain/path", ""},
        {"file:///a%00b", ""},
        {"", ""},
    };
    for (const auto& [uri, path] : cases) {
        SCOPED_TRACE(uri.substr(0, 60));
        EXPECT_EQ(path_from_file_uri(uri), path);
    }
}

// Every dialog's answer with nobody to ask: false (or "") at once, and a log line.
void expect_every_dialog_refused(const char* logged) {
    // Warnings and above are recorded, so each of the six dialog calls below must add exactly one
    // entry.
    recording_log log(log_level::warning);
    std::string out = "kept";
    bool checked = true;
    // A refusal leaves both the output string and the check box as they were.
    EXPECT_FALSE(choose_folder_with_option("Pick", out, "Include subfolders", checked));
    EXPECT_EQ(out, "kept");
    EXPECT_TRUE(checked);
    EXPECT_FALSE(choose_folder("Pick", out));
    EXPECT_FALSE(choose_file(out, "jpg"));
    EXPECT_EQ(out, "kept");
    std::vector<std::string> files = {"old"};
    EXPECT_FALSE(choose_files(files, ""));
    // Unlike choose_file, choose_files empties its list even when refused.
    EXPECT_TRUE(files.empty());
    EXPECT_EQ(choose_save_path("a.jpg"), "");
    EXPECT_FALSE(choose_application(out));
    // choose_application clears its output when refused, rather than keeping it.
    EXPECT_EQ(out, "");
    EXPECT_EQ(log.entries().size(), 6u) << log.text();
    EXPECT_TRUE(log.contains(logged)) << log.text();
}

// Sets an environment variable for a scope.
class scoped_env {
  public:
    // Saves any prior value so the destructor can restore it, or unset a variable that was absent;
    // a null value unsets the variable for the scope.
    scoped_env(const char* name, const char* value) : name_(name) {
        if (const char* old = getenv(name)) old_ = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~scoped_env() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    // Kept as the pointer passed in, so it must outlive the object; only string literals are
    // passed here.
    const char* name_;
    std::optional<std::string> old_;
};

// Two ways to have no bus: an address naming a socket that does not exist in an empty folder, then
// no address at all, with the runtime folder pointing at that empty folder and no display left to
// find a bus through.
TEST(FileDialogs, WithoutASessionBus) {
    test::temp_folder runtime;
    {
        scoped_env bus("DBUS_SESSION_BUS_ADDRESS",
                       ("unix:path=" + runtime.path() + "/none").c_str());
        expect_every_dialog_refused("no session bus");
    }
    {
        scoped_env bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
        scoped_env run("XDG_RUNTIME_DIR", runtime.path().c_str());
        scoped_env display("DISPLAY", nullptr);
        expect_every_dialog_refused("no session bus");
    }
}

// The tests below run in a child under dbus-run-session, where they are registered.
TEST(FileDialogs, OnAPrivateSessionBus) {
    // The count of 10 is the nine FileDialogsOnBus tests plus the one FileDialogsNoPortal test,
    // both registered only in the child.
    const test::private_bus_run run =
        test::run_under_private_bus(private_bus_flag, "FileDialogsOnBus.*:FileDialogsNoPortal.*");
    ASSERT_TRUE(run.spawned) << "dbus-run-session (package dbus) is needed";
    EXPECT_TRUE(run.passed(10)) << run.report;
}

// ---- on the private bus ----

using script = test::fake_file_chooser_portal::script;

struct on_bus : ::testing::Test {
    test::fake_file_chooser_portal portal;
    // Each test builds a fresh portal that requests the name anew; the test fails at once when the
    // name cannot be owned.
    void SetUp() override { ASSERT_TRUE(portal.ready()); }
    // The one call the portal received.
    test::fake_file_chooser_portal::call only_call() {
        // Takes every call, so the next only_call counts only newer ones; with none it returns an
        // empty call, so the checks that follow read "" instead of crashing.
        auto calls = portal.take_calls();
        EXPECT_EQ(calls.size(), 1u);
        if (calls.empty()) return {};
        return std::move(calls.front());
    }
};

void folder_with_option(on_bus& t) {
    // Script: confirmed, one encoded folder location, and the choice with id option reported as
    // unchecked.
    t.portal.answer_next({0, {"file:///photos/2024%20May"}, {{"option", "false"}}});
    std::string out;
    bool checked = true;
    EXPECT_TRUE(choose_folder_with_option("Pick a folder", out, "Include subfolders", checked));
    EXPECT_EQ(out, "/photos/2024 May");
    EXPECT_FALSE(checked);
    const auto call = t.only_call();
    EXPECT_EQ(call.method, "OpenFile");
    EXPECT_EQ(call.parent, "");
    EXPECT_EQ(call.title, "Pick a folder");
    EXPECT_EQ(call.option("directory"), "true");
    EXPECT_EQ(call.option("multiple"), "false");
    EXPECT_EQ(call.option("modal"), "true");
    // The choice's initial state mirrors checked on entry: 'true' here, and 'false' in the second
    // round below.
    EXPECT_EQ(call.option("choices"), "[('option', 'Include subfolders', [], 'true')]");
    EXPECT_EQ(call.option("filters"), "");
    // Only the token's presence is checked, since its value is not fixed.
    EXPECT_NE(call.option("handle_token"), "");

    // Unchecked at the start, checked by the user.
    t.portal.answer_next({0, {"file:///photos"}, {{"option", "true"}}});
    checked = false;
    EXPECT_TRUE(choose_folder_with_option("", out, "Include subfolders", checked));
    EXPECT_TRUE(checked);
    EXPECT_EQ(t.only_call().option("choices"), "[('option', 'Include subfolders', [], 'false')]");
}

void folder_without_option(on_bus& t) {
    t.portal.answer_next({0, {"file:///photos"}, {}});
    std::string out;
    EXPECT_TRUE(choose_folder("", out));
    EXPECT_EQ(out, "/photos");
    const auto call = t.only_call();
    EXPECT_EQ(call.title, "");
    EXPECT_EQ(call.option("choices"), "");
    EXPECT_EQ(call.option("directory"), "true");
}

void one_file_of_types(on_bus& t) {
    const std::string long_path = "/photos/" + std::string(3000, 'p') + ".JPG";
    t.portal.answer_next({0, {"file://" + long_path}, {}});
    std::string out;
    // jpg;* yields a single filter named after the real type; the * entry adds no glob.
    EXPECT_TRUE(choose_file(out, "jpg;*"));
    EXPECT_EQ(out, long_path);  // whole: no 1,024-byte cap
    auto call = t.only_call();
    EXPECT_EQ(call.option("directory"), "false");
    EXPECT_EQ(call.option("multiple"), "false");
    EXPECT_EQ(call.option("filters"), "[('jpg', [(0, '*.[jJ][pP][gG]')])]");

    t.portal.answer_next({0, {"file:///a/b.tiff"}, {}});
    EXPECT_TRUE(choose_file(out, ""));
    EXPECT_EQ(out, "/a/b.tiff");
    // Empty types give no filters at all, rather than a catch-all filter.
    EXPECT_EQ(t.only_call().option("filters"), "");  // every type

    // A location that is no local path is no confirmation.
    t.portal.answer_next({0, {"https://example.org/c.jpg"}, {}});
    out = "kept";
    EXPECT_FALSE(choose_file(out, "jpg"));
    EXPECT_EQ(out, "kept");
    t.only_call();
}

void several_files(on_bus& t) {
    // Non-local entries are dropped and the rest kept in order; the filter name joins the types
    // with a comma and a space.
    t.portal.answer_next(
        {0, {"file:///a/1.jpg", "https://example.org/2.jpg", "file:///a/3%20x.png"}, {}});
    std::vector<std::string> out = {"old"};
    EXPECT_TRUE(choose_files(out, "jpg;png"));
    EXPECT_EQ(out, (std::vector<std::string>{"/a/1.jpg", "/a/3 x.png"}));
    const auto call = t.only_call();
    EXPECT_EQ(call.option("multiple"), "true");
    EXPECT_EQ(call.option("filters"),
              "[('jpg, png', [(0, '*.[jJ][pP][gG]'), (0, '*.[pP][nN][gG]')])]");

    t.portal.answer_next({0, {"sftp://host/1.jpg"}, {}});
    // When no entry is local the result is false and the list is emptied rather than kept.
    EXPECT_FALSE(choose_files(out, "jpg"));
    EXPECT_TRUE(out.empty());
    t.only_call();
}

// SaveFile carries current_name only when a name is given, and never a directory option.
void save_path(on_bus& t) {
    t.portal.answer_next({0, {"file:///home/me/export.jpg"}, {}});
    EXPECT_EQ(choose_save_path("export.jpg"), "/home/me/export.jpg");
    auto call = t.only_call();
    EXPECT_EQ(call.method, "SaveFile");
    EXPECT_EQ(call.option("current_name"), "'export.jpg'");
    EXPECT_EQ(call.option("directory"), "");

    t.portal.answer_next({0, {"file:///home/me/x"}, {}});
    EXPECT_EQ(choose_save_path(""), "/home/me/x");
    EXPECT_EQ(t.only_call().option("current_name"), "");
}

void application(on_bus& t) {
    t.portal.answer_next({0, {"file:///usr/share/applications/org.gnome.eog.desktop"}, {}});
    std::string out = "old";
    EXPECT_TRUE(choose_application(out));
    EXPECT_EQ(out, "/usr/share/applications/org.gnome.eog.desktop");
    // The application picker filters on any-case .desktop files under the name Applications.
    EXPECT_EQ(t.only_call().option("filters"),
              "[('Applications', [(0, '*.[dD][eE][sS][kK][tT][oO][pP]')])]");
}

// Both non-zero responses count as no confirmation, even with uris in the results: each dialog
// returns false or "" and treats its output as on a refusal.
void cancels(on_bus& t) {
    for (guint32 response : {1u, 2u}) {
        SCOPED_TRACE(response);
        std::vector<std::string> files = {"old"};
        t.portal.answer_next({response, {"file:///a"}, {}});
        EXPECT_FALSE(choose_files(files, ""));
        EXPECT_TRUE(files.empty());
        t.portal.answer_next({response, {"file:///a"}, {{"option", "false"}}});
        std::string out = "kept";
        bool checked = true;
        EXPECT_FALSE(choose_folder_with_option("t", out, "Include subfolders", checked));
        EXPECT_EQ(out, "kept");
        EXPECT_TRUE(checked);
        t.portal.answer_next({response, {"file:///a"}, {}});
        EXPECT_EQ(choose_save_path("x"), "");
        t.portal.answer_next({response, {"file:///a"}, {}});
        EXPECT_FALSE(choose_application(out));
        EXPECT_EQ(out, "");
        // Four dialogs give four recorded calls; take_calls also empties the list for the next
        // round.
        EXPECT_EQ(t.portal.take_calls().size(), 4u);
    }
}

// The dialog must still accept a Response emitted on a path other than the one its handle_token
// implies.
void answer_on_another_path(on_bus& t) {
    script s{0, {"file:///elsewhere"}, {}};
    s.other_path = true;
    t.portal.answer_next(s);
    std::string out;
    EXPECT_TRUE(choose_file(out, ""));
    EXPECT_EQ(out, "/elsewhere");
    t.only_call();
}

// After the name is released no Response ever arrives; the dialog returns false and logs that the
// portal left the bus.
void portal_leaves(on_bus& t) {
    script s;
    s.leave_bus = true;
    t.portal.answer_next(s);
    recording_log log;
    std::string out = "kept";
    EXPECT_FALSE(choose_file(out, "jpg"));
    EXPECT_EQ(out, "kept");
    EXPECT_TRUE(log.contains("left the bus")) << log.text();
    t.only_call();
    // Gone for good: the next dialog finds no portal.
    expect_every_dialog_refused("no file-chooser portal");
}

// Runs in the child, on a bus where no portal ever owns the name.
void no_portal() {
    expect_every_dialog_refused("no file-chooser portal");
}

// Registered only in the child that dbus-run-session starts.
const bool registered = [] {
    // Outside the child the flag is unset and nothing is registered, so these tests never touch
    // the real session bus.
    if (getenv(private_bus_flag) == nullptr) return false;
    // Lets the one fixture type run any of the plain functions above; gtest owns and deletes each
    // instance that a factory returns.
    struct bus_test : on_bus {
        explicit bus_test(std::function<void(on_bus&)> body) : body_(std::move(body)) {}
        void TestBody() override { body_(*this); }
        std::function<void(on_bus&)> body_;
    };
    const std::vector<std::pair<const char*, std::function<void(on_bus&)>>> tests = {
        {"FolderWithOption", folder_with_option},
        {"FolderWithoutOption", folder_without_option},
        {"OneFileOfTypes", one_file_of_types},
        {"SeveralFiles", several_files},
        {"SavePath", save_path},
        {"Application", application},
        {"Cancels", cancels},
        {"AnswerOnAnotherPath", answer_on_another_path},
        {"PortalLeaves", portal_leaves},
    };
    for (const auto& [name, body] : tests) {
        // Copied so the factory lambda can hold the body by value; each time the factory runs it
        // builds a new fixture with its own portal.
        auto run = body;
        ::testing::RegisterTest("FileDialogsOnBus", name, nullptr, nullptr, __FILE__, __LINE__,
                                [run]() -> on_bus* { return new bus_test(run); });
    }
    // Has no portal member, so nothing owns the portal's name while no_portal runs.
    struct plain_test : ::testing::Test {
        explicit plain_test(std::function<void()> body) : body_(std::move(body)) {}
        void TestBody() override { body_(); }
        std::function<void()> body_;
    };
    ::testing::RegisterTest("FileDialogsNoPortal", "EveryDialogIsRefused", nullptr, nullptr,
                            __FILE__, __LINE__,
                            []() -> ::testing::Test* { return new plain_test(no_portal); });
    // The value only makes the registration run during static initialization, before gtest applies
    // the filter.
    return true;
}();

}  // namespace
}  // namespace osb
