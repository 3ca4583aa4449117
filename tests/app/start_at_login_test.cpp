// Start at login away from a desktop: the systemd user unit switched through `systemctl
// --user` (recorded by a stand-in runner, never run), the choice between it and the autostart
// entry, and the program both name: the installed one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "app/platform/installed_program.h"
#include "app/platform/systemd_user_unit.h"
#include "foundation/log_recorder.h"
#include "tests/app/app_fixture.h"

namespace osb::test {
namespace {

// Records each command's argument vector and answers with the status set for its verb.
class recording_runner : public platform::command_runner {
  public:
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
    std::vector<std::vector<std::string>> commands;
    bool enabled = false;
    std::string fail_with;
};

using argv = std::vector<std::string>;

TEST(SystemdUserUnit, EnablesAndDisablesTheUnitThroughSystemctl) {
    auto runner = std::make_shared<recording_runner>();
    platform::systemd_user_unit unit(runner);
    recording_log log;
    EXPECT_FALSE(unit.start_at_login());
    EXPECT_TRUE(unit.set_start_at_login(true));
    EXPECT_TRUE(unit.start_at_login());
    EXPECT_TRUE(log.contains("loginctl enable-linger")) << log.text();
    EXPECT_TRUE(unit.set_start_at_login(false));
    EXPECT_FALSE(unit.start_at_login());
    EXPECT_EQ(runner->commands,
              (std::vector<argv>{
                  {"systemctl", "--user", "is-enabled", "--quiet", "kestrelview-server.service"},
                  {"systemctl", "--user", "enable", "kestrelview-server.service"},
                  {"systemctl", "--user", "is-enabled", "--quiet", "kestrelview-server.service"},
                  {"systemctl", "--user", "disable", "kestrelview-server.service"},
                  {"systemctl", "--user", "is-enabled", "--quiet", "kestrelview-server.service"},
              }));
}

TEST(SystemdUserUnit, AFailureIsLoggedWithWhatSystemctlSaid) {
    auto runner = std::make_shared<recording_runner>();
    runner->fail_with = "Failed to connect to bus: No medium found\n";
    platform::systemd_user_unit unit(runner);
    recording_log log;
    EXPECT_FALSE(unit.set_start_at_login(true));
    EXPECT_FALSE(unit.start_at_login());
    EXPECT_TRUE(
        log.contains("The user unit kestrelview-server.service could not be enabled: "
                     "Failed to connect to bus: No medium found"))
        << log.text();
    EXPECT_FALSE(log.contains("enable-linger"));
}

TEST(SystemdUserUnit, TheRealRunnerPassesWordsWithoutAShell) {
    // printf is run directly: the words arrive whole, nothing is expanded.
    platform::spawn_runner runner;
    platform::command_result echoed = runner.run({"printf", "%s|%s", "a b", "$HOME;*"});
    EXPECT_EQ(echoed.status, 0);
    EXPECT_EQ(echoed.output, "a b|$HOME;*");
    EXPECT_EQ(runner.run({"false"}).status, 1);
    EXPECT_EQ(runner.run({"kestrelview-no-such-command"}).status, -1);
}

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
        r.display ? env.set("DISPLAY", r.display) : env.unset("DISPLAY");
        r.wayland ? env.set("WAYLAND_DISPLAY", r.wayland) : env.unset("WAYLAND_DISPLAY");
        EXPECT_EQ(platform::has_display(), r.expected)
            << (r.display ? r.display : "-") << " " << (r.wayland ? r.wayland : "-");
    }
}

TEST(StartAtLogin, NamesTheInstalledProgramWhenThereIsOne) {
    temp_home home;
    const std::string installed = home.path() + "/prefix/bin/kestrelview-server";
    const std::string running = home.path() + "/build/app/kestrelview-server";
    recording_log log;
    EXPECT_EQ(platform::program_to_start(installed, running), running);
    EXPECT_TRUE(log.contains("is not installed at " + installed)) << log.text();
    ASSERT_EQ(::mkdir((home.path() + "/prefix").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((home.path() + "/prefix/bin").c_str(), 0755), 0);
    write_file(installed, "#!/bin/true\n");
    ::chmod(installed.c_str(), 0755);
    EXPECT_EQ(platform::program_to_start(installed, running), installed);
    EXPECT_NE(platform::installed_program_path().find("/bin/kestrelview-server"),
              std::string::npos);
}

}  // namespace
}  // namespace osb::test
