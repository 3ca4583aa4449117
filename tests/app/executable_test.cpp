// The kestrelview-server program: it starts in a temporary home, moves the password out of the
// settings, never logs the password or the token, and stops cleanly on SIGTERM and SIGINT. Its
// private port here is one it cannot listen on, so nothing is opened to the network.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "server/access_token.h"
#include "tests/app/app_fixture.h"

namespace osb::test {
namespace {

using namespace std::chrono_literals;

// The program beside this test's build folder: <build>/tests/app_tests -> <build>/app/.
std::string program_path() {
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return (self.parent_path().parent_path() / "app" / "kestrelview-server").string();
}

class ProgramRun {
  public:
    ProgramRun(const temp_home& home, const std::string& log_path) {
        std::string program = program_path();
        std::vector<std::string> env = {
            "HOME=" + home.path(),
            "XDG_CONFIG_HOME=" + home.path() + "/config",
            "XDG_DATA_HOME=" + home.path() + "/data",
            "XDG_RUNTIME_DIR=" + home.path(),  // no session bus there: the file store
            "PATH=/usr/bin:/bin",
        };
        if (const char* asan = getenv("ASAN_OPTIONS"))
            env.push_back(std::string("ASAN_OPTIONS=") + asan);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        char* argv[] = {program.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, log_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ProgramRun() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // The exit status after the signal, or -1 when it did not end within a minute.
    int stop_with(int signal) {
        ::kill(pid_, signal);
        for (int i = 0; i < 600; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(100ms);
        }
        return -1;
    }

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

bool wait_for_text(const std::string& path, const std::string& text) {
    for (int i = 0; i < 600; ++i) {
        if (read_file(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

TEST(Program, StartsAndStopsCleanlyOnEitherSignal) {
    ASSERT_TRUE(std::filesystem::exists(program_path())) << program_path();
    for (int signal : {SIGTERM, SIGINT}) {
        temp_home home;
        home.write_settings(
            "[settings]\nprivatePort=70000\nserverUserName=alice\n"
            "serverPassword=topsecretpw\n");
        std::string log = home.path() + "/stderr.txt";
        ProgramRun run(home, log);
        ASSERT_GT(run.pid(), 0);
        ASSERT_TRUE(wait_for_text(log, "could not listen")) << read_file(log);
        EXPECT_EQ(run.stop_with(signal), 0) << read_file(log);
        std::string text = read_file(log);
        EXPECT_NE(text.find(signal == SIGTERM ? "Terminated: stopping" : "Interrupted: stopping"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("Stopped"), std::string::npos) << text;
        EXPECT_EQ(text.find("topsecretpw"), std::string::npos) << text;
        EXPECT_EQ(text.find(md5_hex("topsecretpw")), std::string::npos) << text;
        EXPECT_EQ(read_file(home.data_folder() + "/server-password"), "topsecretpw");
        EXPECT_EQ(read_file(home.settings_path()).find("topsecretpw"), std::string::npos);
    }
}

}  // namespace
}  // namespace osb::test
