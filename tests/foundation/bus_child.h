// Tests that need a session bus of their own: the test program runs again in a child under
// dbus-run-session (package dbus), with a flag in its environment under which those tests are
// registered, and the parent reads the child's report.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/foundation/folder_fixture.h"

namespace osb::test {

struct private_bus_run {
    bool spawned = false;  // dbus-run-session could be started
    bool exited = false;
    int code = -1;
    std::string report;  // the child's output

    // Whether the child passed exactly that many tests.
    bool passed(int tests) const {
        return exited && code == 0 &&
               report.find("[  PASSED  ] " + std::to_string(tests) + " test") != std::string::npos;
    }
};

// Runs this program under dbus-run-session with `flag`=1 in its environment (and no session
// bus address of the parent's) and the gtest filter; waits for it.
inline private_bus_run run_under_private_bus(const std::string& flag, const std::string& filter) {
    private_bus_run run;
    temp_folder folder;
    const std::string report = folder / "report.txt";
    char self[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return run;
    // The child's environment and output are made ready here: after a fork only async-signal
    // safe calls may run.
    std::vector<std::string> env = {flag + "=1"};
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (!entry.starts_with("DBUS_SESSION_BUS_ADDRESS=") && !entry.starts_with(flag + "="))
            env.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {"dbus-run-session", "--", self, "--gtest_filter=" + filter};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, report.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned =
        posix_spawnp(&pid, "dbus-run-session", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    run.spawned = true;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return run;
    run.report = read_text(report);
    run.exited = WIFEXITED(status);
    if (run.exited) run.code = WEXITSTATUS(status);
    return run;
}

// Registers plain tests of a suite only when `flag` is set: in the child on the private bus.
// Returns whether they were registered.
inline bool register_on_private_bus(
    const char* flag, const char* suite,
    std::vector<std::pair<const char*, std::function<void()>>> tests) {
    if (getenv(flag) == nullptr) return false;
    struct plain_test : ::testing::Test {
        explicit plain_test(std::function<void()> body) : body_(std::move(body)) {}
        void TestBody() override { body_(); }
        std::function<void()> body_;
    };
    for (auto& [name, body] : tests) {
        ::testing::RegisterTest(suite, name, nullptr, nullptr, __FILE__, __LINE__,
                                [run = body]() -> ::testing::Test* { return new plain_test(run); });
    }
    return true;
}

}  // namespace osb::test
