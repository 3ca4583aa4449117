// Start at login away from a desktop: the systemd user unit switched through `systemctl
// --user` (recorded by a stand-in runner, never run), what a failure says to do next, the
// choice between it and the autostart entry, the program both name (the installed one), and
// the reports of changes made elsewhere to either.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "app/platform/autostart_entry.h"
#include "app/platform/installed_program.h"
#include "app/platform/systemd_user_unit.h"
#include "foundation/log_recorder.h"
#include "tests/app/app_fixture.h"

namespace osb::test {
namespace {

// Records each command's argument vector and answers with the status set for its verb.
class recording_runner : public platform::command_runner {
  public:
    // argv[2] is the verb after "systemctl --user". is-enabled answers 0 or 1 from enabled,
    // whatever fail_with holds. Any other verb succeeds and updates enabled only while fail_with
    // is empty; otherwise it returns status 1 with fail_with as output.
    platform::command_result run(const std::vector<std::string>& argv) override {
        commands.push_back(argv);
        const std::string& verb = argv.size() > 2 ? argv[2] : std::string();
        if (verb == "is-enabled") return {enabled ? 0 : 1, ""};
        if (fail_with.empty()) {
            if (verb == "enable") enabled = true;
            if (verb == "disable") enabled = false;
            return {0, ""};
        }
        return {1, fail_with};
    }
    // Every argument vector in call order, compared whole by the tests.
    std::vector<std::vector<std::string>> commands;
    bool enabled = false;
    // Output returned with status 1 for every verb except is-enabled; empty means success.
    std::string fail_with;
};

using argv = std::vector<std::string>;

// Each query runs "is-enabled --quiet" on the unit, and each switch runs enable or disable. No
// query is made before a switch, as the expected command list shows. A successful enable logs the
// loginctl enable-linger hint.
TEST(SystemdUserUnit, EnablesAndDisablesTheUnitThroughSystemctl) {
    auto runner = std::make_shared<recording_runner>();
    platform::systemd_user_unit unit(runner);
    recording_log log;
    EXPECT_FALSE(unit.startAtLogin());
    EXPECT_TRUE(unit.setStartAtLogin(true));
    EXPECT_TRUE(unit.startAtLogin());
    EXPECT_TRUE(log.contains("loginctl enable-linger")) << log.text();
    EXPECT_TRUE(unit.setStartAtLogin(false));
    EXPECT_FALSE(unit.startAtLogin());
    EXPECT_EQ(runner->commands,
              (std::vector<argv>{
                  {"systemctl", "--user", "is-enabled", "--quiet", "kestrelview-server.service"},
                  {"systemctl", "--user", "enable", "kestrelview-server.service"},
                  {"systemctl", "--user", "is-enabled", "--quiet", "kestrelview-server.service"},
                  {"systemctl", "--user", "disable", "kestrelview-server.service"},
                  {"systemctl", "--user", "is-enabled", "--quiet", "kestrelview-server.service"},
              }));
}

// With every command failing, enabling returns false and the unit stays disabled. The log quotes
// systemctl's own message and gives no linger hint.
TEST(SystemdUserUnit, AFailureIsLoggedWithWhatSystemctlSaid) {
    auto runner = std::make_shared<recording_runner>();
    runner->fail_with = "Failed to connect to bus: No medium found\n";
    platform::systemd_user_unit unit(runner);
    recording_log log;
    EXPECT_FALSE(unit.setStartAtLogin(true));
    EXPECT_FALSE(unit.startAtLogin());
    EXPECT_TRUE(
        log.contains("The user unit kestrelview-server.service could not be enabled: "
                     "Failed to connect to bus: No medium found"))
        << log.text();
    EXPECT_FALSE(log.contains("enable-linger"));
}

// failureReason begins with the fixed sentence and systemctl's message without its trailing
// newline, then a newline and a next step chosen by the message. A missing unit file points to
// cmake --install and daemon-reload, and a dead bus is said not to answer. Any other failure
// points to systemctl --user status. Every row mentions enable-linger, and a later success clears
// the reason.
TEST(SystemdUserUnit, AFailureSaysWhyAndWhatToDoNext) {
    struct row {
        const char* said;
        std::vector<const char*> next;  // parts of the next step
    } rows[] = {
        {"Failed to enable unit: Unit file kestrelview-server.service does not exist.\n",
         {"cmake --install", "systemctl --user daemon-reload", "loginctl enable-linger "}},
        {"Failed to connect to bus: No medium found\n",
         {"does not answer", "loginctl enable-linger "}},
        {"Failed to enable unit: Access denied\n",
         {"systemctl --user status kestrelview-server.service", "loginctl enable-linger "}},
    };
    for (const auto& r : rows) {
        auto runner = std::make_shared<recording_runner>();
        runner->fail_with = r.said;
        platform::systemd_user_unit unit(runner);
        recording_log log;
        EXPECT_FALSE(unit.setStartAtLogin(true));
        const std::string reason = unit.failureReason();
        std::string said = r.said;
        // Each message ends in '\n', which the reason drops before it adds its own.
        said.pop_back();
        EXPECT_EQ(
            reason.rfind(
                "The user unit kestrelview-server.service could not be enabled: " + said + "\n", 0),
            0u)
            << reason;
        for (const char* part : r.next) EXPECT_NE(reason.find(part), std::string::npos) << reason;
        runner->fail_with.clear();
        EXPECT_TRUE(unit.setStartAtLogin(true));
        EXPECT_EQ(unit.failureReason(), "");
    }
}

// Counts the reports of a login items' observer; waits (bounded) for more.
class report_counter {
  public:
    // The callback captures this, so the counter must outlive the observer's use of it. The test
    // stops observation with observe({}) before the counter leaves scope.
    std::function<void()> callback() {
        return [this] {
            std::lock_guard lock(mutex_);
            ++count_;
            changed_.notify_all();
        };
    }
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }
    // Waits up to ten seconds for the count to pass seen and returns false on timeout. The
    // predicate also covers reports that arrived before the wait began.
    bool more_than(int seen) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ > seen; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

// Both login items watch the files that stand for start at login: the autostart entry, and the
// unit's enable link under config. A change made outside the watching object must be reported, and
// none after observation stops.
TEST(StartAtLogin, ChangesMadeElsewhereAreReported) {
    temp_home home;
    const std::string config = home.path() + "/config";
    const std::string program = "/opt/kestrelview/bin/kestrelview-server";
    // The autostart entry as the desktop's settings change it, and the unit's enable link as
    // systemctl --user makes and removes it.
    platform::autostart_entry entry(config + "/autostart", program);
    const std::string wants = config + "/systemd/user/default.target.wants";
    // The enable link that systemctl --user enable creates in default.target.wants.
    const std::string link = wants + "/kestrelview-server.service";
    // Both folders exist before any observer starts.
    std::filesystem::create_directories(config + "/autostart");
    std::filesystem::create_directories(wants);
    struct kind {
        const char* name;
        std::unique_ptr<login_items> items;
        std::function<void(bool)> change;
    };
    kind kinds[2] = {
        {"autostart entry",
         std::make_unique<platform::autostart_entry>(config + "/autostart", program),
         [&](bool on) {
             if (on) {
                 EXPECT_TRUE(entry.setStartAtLogin(true));
             } else {
                 std::filesystem::remove(entry.entry_path());
             }
         }},
        {"user unit",
         std::make_unique<platform::systemd_user_unit>(std::make_shared<recording_runner>(),
                                                       config),
         [&](bool on) {
             if (on) {
                 // Only the link is created; its target does not need to exist for the change to
                 // show.
                 std::filesystem::create_symlink("/usr/lib/systemd/user/kestrelview-server.service",
                                                 link);
             } else {
                 std::filesystem::remove(link);
             }
         }},
    };
    for (kind& k : kinds) {
        SCOPED_TRACE(k.name);
        report_counter reports;
        k.items->observe(reports.callback());
        // On, off, on: each change must bring at least one more report.
        for (bool on : {true, false, true}) {
            const int seen = reports.count();
            k.change(on);
            EXPECT_TRUE(reports.more_than(seen)) << on;
        }
        // Stopped: nothing more is reported.
        k.items->observe({});
        const int seen = reports.count();
        k.change(false);
        EXPECT_EQ(reports.count(), seen);
    }
    // The entry ends switched off after the final removal.
    EXPECT_FALSE(entry.startAtLogin());
}

// spawn_runner passes each word to the program as one argument. status is the exit code, for
// example 1 from false, and -1 when no such program can be started.
TEST(SystemdUserUnit, TheRealRunnerPassesWordsWithoutAShell) {
    // printf is run directly: the words arrive whole, nothing is expanded.
    platform::spawn_runner runner;
    // printf joins its two arguments with '|'. The space, "$HOME", ';' and '*' come back
    // literally.
    platform::command_result echoed = runner.run({"printf", "%s|%s", "a b", "$HOME;*"});
    EXPECT_EQ(echoed.status, 0);
    EXPECT_EQ(echoed.output, "a b|$HOME;*");
    EXPECT_EQ(runner.run({"false"}).status, 1);
    EXPECT_EQ(runner.run({"kestrelview-no-such-command"}).status, -1);
}

// has_display is true when DISPLAY or WAYLAND_DISPLAY is set to a non-empty value. Both unset or
// both empty give false.
TEST(StartAtLogin, AGraphicalSessionIsOneWithADisplay) {
    struct row {
        const char* display;
        const char* wayland;
        bool expected;
    } rows[] = {
        {nullptr, nullptr, false},
        {"", "", false},
        {":0", nullptr, true},
        {nullptr, "wayland-0", true},
    };
    for (const auto& r : rows) {
        scoped_env env;
        // The conditional sets or unsets each variable to match the row.
        r.display ? env.set("DISPLAY", r.display) : env.unset("DISPLAY");
        r.wayland ? env.set("WAYLAND_DISPLAY", r.wayland) : env.unset("WAYLAND_DISPLAY");
        EXPECT_EQ(platform::has_display(), r.expected)
            << (r.display ? r.display : "-") << " " << (r.wayland ? r.wayland : "-");
    }
}

// program_to_start returns the installed path only once that file exists. Until then it returns
// the running build's path and logs that the program is not installed there.
TEST(StartAtLogin, NamesTheInstalledProgramWhenThereIsOne) {
    temp_home home;
    const std::string installed = home.path() + "/prefix/bin/kestrelview-server";
    const std::string running = home.path() + "/build/app/kestrelview-server";
    recording_log log;
    EXPECT_EQ(platform::program_to_start(installed, running), running);
    EXPECT_TRUE(log.contains("is not installed at " + installed)) << log.text();
    ASSERT_EQ(::mkdir((home.path() + "/prefix").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((home.path() + "/prefix/bin").c_str(), 0755), 0);
    // A small script with execute bits now exists at the installed path.
    write_file(installed, "#!/bin/true\n");
    ::chmod(installed.c_str(), 0755);
    EXPECT_EQ(platform::program_to_start(installed, running), installed);
    // The real installed path ends in /bin/kestrelview-server.
    EXPECT_NE(platform::installed_program_path().find("/bin/kestrelview-server"),
              std::string::npos);
}

}  // namespace
}  // namespace osb::test
