// The kestrelview-server program end to end, on loopback only: it starts in a temporary home
// with Avahi out of reach, answers `ctl status`, takes a login through `ctl set-login` (the
// password on standard input), refuses a second copy, checks its address and the update feed
// against small loopback stubs, follows a fake NAT-PMP router through a restart, hears a card
// that is mounted and unmounted, and stops in order on SIGTERM, SIGINT and `ctl quit`, never
// logging the password or the token.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/settings_file.h"
#include "server/protocol/access_token.h"
#include "tests/app/app_fixture.h"
#include "tests/common/loopback_stubs.h"
#include "tests/foundation/child_process.h"
#include "tests/foundation/mounted_card.h"
#include "tests/server/http_client.h"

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

// A stand-in systemctl first on the PATH: it records its words and keeps the user unit's state
// in a file, so no test reaches the real user manager. With a file "unit-missing" in the home
// folder it answers enable as systemctl does when the unit is not installed.
void write_fake_systemctl(const temp_home& home) {
    ::mkdir((home.path() + "/bin").c_str(), 0755);
    const std::string script = home.path() + "/bin/systemctl";
    write_file(script,
               "#!/bin/sh\n"
               "printf '%s\\n' \"$*\" >> \"$HOME/systemctl-calls\"\n"
               "case \"$2\" in\n"
               "  is-enabled) [ -e \"$HOME/unit-enabled\" ] ;;\n"
               "  enable) if [ -e \"$HOME/unit-missing\" ]; then\n"
               "      echo 'Failed to enable unit: Unit file kestrelview-server.service does not "
               "exist.' >&2; exit 1; fi\n"
               "    : > \"$HOME/unit-enabled\" ;;\n"
               "  disable) rm -f \"$HOME/unit-enabled\" ;;\n"
               "esac\n");
    ::chmod(script.c_str(), 0755);
}

std::vector<std::string> program_environment(const temp_home& home) {
    write_fake_systemctl(home);
    std::vector<std::string> env = {
        "HOME=" + home.path(), "XDG_CONFIG_HOME=" + home.path() + "/config",
        "XDG_DATA_HOME=" + home.path() + "/data", "XDG_CACHE_HOME=" + home.path() + "/cache",
        "XDG_RUNTIME_DIR=" + home.path() + "/run",  // no session bus there: the file store
        // No system bus: Avahi is out of reach, so nothing is announced on the network.
        "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + home.path() + "/no-bus",
        "PATH=" + home.path() + "/bin:/usr/bin:/bin",  // no DISPLAY: headless
        // The server listens on a free port (its log tells which), not on the private port.
        "KESTRELVIEW_LISTEN_PORT=0",
    };
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const char* value = getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    return env;
}

// Starts the program with the arguments; standard input from a file, output to files.
pid_t spawn_program(const temp_home& home, const std::vector<std::string>& arguments,
                    const std::string& in, const std::string& out, const std::string& err) {
    std::string program = program_path();
    std::vector<std::string> env = program_environment(home);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = arguments;
    words.insert(words.begin(), program);
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit status once the process ends (a signal as 128 + its number); -1 after a minute.
int wait_for_exit(pid_t pid) {
    for (int i = 0; i < 600; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(100ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

struct ctl_result {
    int code = -1;
    std::string out;
    std::string err;
};

ctl_result run_ctl(const temp_home& home, const std::vector<std::string>& words,
                   const std::string& input = "") {
    static int calls = 0;
    std::string base = home.path() + "/ctl" + std::to_string(++calls);
    write_file(base + ".in", input);
    std::vector<std::string> arguments = words;
    arguments.insert(arguments.begin(), "ctl");
    pid_t pid = spawn_program(home, arguments, base + ".in", base + ".out", base + ".err");
    ctl_result result;
    if (pid <= 0) return result;
    result.code = wait_for_exit(pid);
    result.out = read_file(base + ".out");
    result.err = read_file(base + ".err");
    return result;
}

// The server, running until it is stopped; killed if a test ends early.
class ProgramRun {
  public:
    explicit ProgramRun(const temp_home& home, const std::vector<std::string>& arguments = {})
        : log_(home.path() + "/server-log.txt") {
        write_file(home.path() + "/empty", "");
        pid_ = spawn_program(home, arguments, home.path() + "/empty", "/dev/null", log_);
    }
    ~ProgramRun() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    std::string log() const { return read_file(log_); }
    // The port of the log's last "Serving on port N"; 0 before there is one.
    int serving_port() const {
        const std::string text = log();
        const std::string words = "Serving on port ";
        const std::size_t at = text.rfind(words);
        return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + words.size());
    }
    // Whether the text shows in the log (`count` times) within a minute.
    bool wait_for(const std::string& text, int count = 1) const {
        for (int i = 0; i < 600; ++i) {
            std::string now = log();
            int seen = 0;
            for (auto at = now.find(text); at != std::string::npos; at = now.find(text, at + 1))
                ++seen;
            if (seen >= count) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    int stop_with(int signal) {
        ::kill(pid_, signal);
        return wait();
    }
    int wait() {
        reaped_ = true;
        return wait_for_exit(pid_);
    }

  private:
    std::string log_;
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// Polls `ctl status` until its text holds every part; the last text seen.
std::string status_showing(const temp_home& home, const std::vector<std::string>& parts) {
    std::string text;
    for (int i = 0; i < 300; ++i) {
        text = run_ctl(home, {"status"}).out;
        bool all = true;
        for (const auto& part : parts) all = all && text.find(part) != std::string::npos;
        if (all) return text;
        std::this_thread::sleep_for(100ms);
    }
    return text;
}

void expect_no_secret(const std::string& text, const std::string& password) {
    EXPECT_EQ(text.find(password), std::string::npos) << text;
    EXPECT_EQ(text.find(md5_hex(password)), std::string::npos) << text;
}

class Program : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(std::filesystem::exists(program_path())) << program_path(); }
    std::string settings(const std::string& extra) const {
        return "[settings]\nprivatePort=" + std::to_string(private_port) + "\n" + extra;
    }
    temp_home home;
    // The private port of the settings, which the mapping and the status name; the server
    // listens on a free port of its own, so that tests running side by side never meet.
    const int private_port = 18231;
};

TEST_F(Program, StatusLoginSecondCopyAndQuit) {
    home.write_settings(settings("portMapping=false\n"));
    ProgramRun run(home);
    ASSERT_GT(run.pid(), 0);
    ASSERT_TRUE(run.wait_for("Serving on port ")) << run.log();
    const int port = run.serving_port();
    ASSERT_GT(port, 0) << run.log();

    std::string status =
        status_showing(home, {"Private TCP Port: " + std::to_string(private_port)});
    // Row 1 says the login is missing.
    for (std::string line :
         {"Kestrelview Server (icon: Status)\n", "! Login needed",
          "  Login needed: choose User Name & Password...\n", "  Server Address: http://...:8080\n",
          "  Public TCP Port: 8080\n", "  [x] Read Folder Thumbnail", "  Version:1.0.0 (1)\n",
          "  Quit    (ctl quit)\n"}) {
        EXPECT_NE(status.find(line), std::string::npos) << line << "\n" << status;
    }

    // A second copy is refused and leaves the first alone.
    std::string second_log = home.path() + "/second.txt";
    write_file(home.path() + "/empty-in", "");
    pid_t second = spawn_program(home, {}, home.path() + "/empty-in", "/dev/null", second_log);
    ASSERT_GT(second, 0);
    EXPECT_EQ(wait_for_exit(second), 1);
    EXPECT_EQ(read_file(second_log),
              "Another copy of Kestrelview Server is already running.\nThis copy will now quit.\n");

    // The login: the user name as a word, the password on standard input.
    ctl_result refused = run_ctl(home, {"set-login", "alice", "s3cretpw"});
    EXPECT_EQ(refused.code, 2);
    // An empty password (nothing on standard input) is refused and changes nothing.
    ctl_result empty = run_ctl(home, {"set-login", "alice"}, "");
    EXPECT_EQ(empty.code, 1);
    EXPECT_EQ(empty.out, "");
    EXPECT_EQ(empty.err, "An empty password is refused; the login is unchanged.\n");
    EXPECT_NE(run_ctl(home, {"status"}).out.find("! Login needed"), std::string::npos);
    ctl_result login = run_ctl(home, {"set-login", "alice"}, "s3cretpw\n");
    EXPECT_EQ(login.code, 0) << login.err;
    EXPECT_EQ(login.out, "Username and Password\nChanged\n");
    http_answer hello = http_exchange(port, "GET /authorize?name=Al HTTP/1.1\r\noauth_token: " +
                                                access_token("alice", "s3cretpw") + "\r\n\r\n");
    EXPECT_EQ(hello.status, "200 OK");
    EXPECT_EQ(run_ctl(home, {"login"}).out,
              "Authentification\nUser Name: alice\npassword: ******** (set)\n");
    EXPECT_EQ(run_ctl(home, {"status"}).out.find("Login needed"), std::string::npos);

    ctl_result bad_port = run_ctl(home, {"public-port", "0"});
    EXPECT_EQ(bad_port.code, 1);
    EXPECT_NE(bad_port.err.find("1 to 65535"), std::string::npos);

    ctl_result quit = run_ctl(home, {"quit"});
    EXPECT_EQ(quit.code, 0);
    EXPECT_EQ(run.wait(), 0) << run.log();
    EXPECT_NE(read_file(home.settings_path()).find("firstLaunch=false"), std::string::npos);
    EXPECT_EQ(read_settings(home.settings_path()).user_name, "alice");
    // Only the password's digest is kept.
    EXPECT_EQ(read_file(home.data_folder() + "/server-password-digest"), md5_hex("s3cretpw"));
    EXPECT_FALSE(std::filesystem::exists(home.data_folder() + "/server-password"));
    expect_no_secret(run.log(), "s3cretpw");
    expect_no_secret(read_file(home.settings_path()), "s3cretpw");
    ctl_result gone = run_ctl(home, {"status"});
    EXPECT_EQ(gone.code, 1);
    EXPECT_EQ(gone.err, "Kestrelview Server is not running.\n");
}

TEST_F(Program, StopsInOrderOnEitherSignal) {
    for (int signal : {SIGTERM, SIGINT}) {
        temp_home fresh;
        fresh.write_settings(settings(
            "portMapping=false\nserverUserName=alice\nserverPassword=topsecretpw\n"));
        ProgramRun run(fresh);
        ASSERT_GT(run.pid(), 0);
        ASSERT_TRUE(run.wait_for("Serving on port ")) << run.log();
        EXPECT_EQ(run.stop_with(signal), 0) << run.log();
        std::string text = run.log();
        EXPECT_NE(text.find(signal == SIGTERM ? "Terminated: stopping" : "Interrupted: stopping"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("Stopped"), std::string::npos) << text;
        // Headless: no tray item, so no hint to click on one.
        EXPECT_NE(text.find("No desktop session; running headless"), std::string::npos) << text;
        EXPECT_EQ(text.find("Click on the Kestrelview icon"), std::string::npos) << text;
        expect_no_secret(text, "topsecretpw");
        EXPECT_EQ(read_file(fresh.data_folder() + "/server-password-digest"),
                  md5_hex("topsecretpw"));
        EXPECT_FALSE(std::filesystem::exists(fresh.data_folder() + "/server-password"));
        std::string stored = read_file(fresh.settings_path());
        expect_no_secret(stored, "topsecretpw");
        EXPECT_NE(stored.find("firstLaunch=false"), std::string::npos) << stored;
    }
}

TEST_F(Program, VerboseShowsTheDebugLinesOfTheLog) {
    for (bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "--verbose" : "plain");
        temp_home fresh;
        fresh.write_settings(settings("portMapping=false\n"));
        ProgramRun run(
            fresh, verbose ? std::vector<std::string>{"--verbose"} : std::vector<std::string>{});
        ASSERT_GT(run.pid(), 0);
        ASSERT_TRUE(run.wait_for("Serving on port ")) << run.log();
        EXPECT_EQ(run.stop_with(SIGTERM), 0) << run.log();
        const std::string text = run.log();
        // Every line carries its time, level and subsystem.
        EXPECT_NE(text.find(" info app: Serving on port "), std::string::npos) << text;
        EXPECT_GT(run.serving_port(), 0) << text;
        EXPECT_EQ(text.find(" debug app: updateMenuItems:") != std::string::npos, verbose) << text;
    }
    // Any other word than ctl or --verbose gets the usage line.
    const std::string base = home.path() + "/other";
    write_file(base + ".in", "");
    pid_t other = spawn_program(home, {"--quiet"}, base + ".in", base + ".out", base + ".err");
    ASSERT_GT(other, 0);
    EXPECT_EQ(wait_for_exit(other), 2);
    EXPECT_EQ(read_file(base + ".err"),
              "usage: kestrelview-server [--verbose | --version | ctl COMMAND ...]\n");
}

TEST_F(Program, VersionAndHelpNeedNoRunningServer) {
    struct row {
        std::vector<std::string> words;
        int code;
        std::string out;  // a part of standard output
    } rows[] = {
        {{"--version"}, 0, "Kestrelview Server 1.0.0 (1)\n"},
        {{"ctl", "help"}, 0, "  help-page                 open the help page\n"},
        {{"ctl", "help"}, 0, "  support-writing [on|off]"},
    };
    const std::string base = home.path() + "/plain";
    write_file(base + ".in", "");
    for (const auto& r : rows) {
        pid_t pid = spawn_program(home, r.words, base + ".in", base + ".out", base + ".err");
        ASSERT_GT(pid, 0);
        EXPECT_EQ(wait_for_exit(pid), r.code) << r.words.back();
        EXPECT_NE(read_file(base + ".out").find(r.out), std::string::npos)
            << r.words.back() << "\n"
            << read_file(base + ".out");
        EXPECT_EQ(read_file(base + ".err"), "") << r.words.back();
    }
}

TEST_F(Program, UpdateCheckAndReachabilityAgainstLoopbackStubs) {
    http_stub maker;
    maker.set("/cgi-bin/check_ip.cgi", "<html><body>Current IP Address: 127.0.0.1</body></html>");
    maker.set("/download/KestrelviewServerUpdate.xml",
              "<?xml version=\"1.0\"?><update><version>1.0.1</version><build>1</build></update>");
    // The public port is the stub's, so the probe reaches it on loopback.
    home.write_settings(settings("portMapping=false\npublicPort=" + std::to_string(maker.port()) +
                                 "\naddressCheckHost=" + maker.host() +
                                 "\nmakerHost=" + maker.host() + "\n"));
    ProgramRun run(home);
    ASSERT_GT(run.pid(), 0);
    std::string status = status_showing(home, {"Update available here..."});
    for (std::string line : std::vector<std::string>{
             "  Public IP Address: 127.0.0.1\n", "  Server accessible from the internet\n",
          "  Server Address: http://" + maker.host() + "\n",
          "  Version:1.0.0 (1) - Update available here...    (ctl update)\n"}) {
        EXPECT_NE(status.find(line), std::string::npos) << line << "\n" << status;
    }
    ctl_result update = run_ctl(home, {"update"});
    EXPECT_EQ(update.code, 0);
    EXPECT_EQ(update.out, "http://" + maker.host() + "/kestrelview\n");
    ctl_result help = run_ctl(home, {"help-page"});
    EXPECT_EQ(help.out, "http://" + maker.host() + "/help/kestrelview\n");
    EXPECT_TRUE(run.wait_for("Open this page in a browser: http://" + maker.host() + "/help/"));
    std::vector<std::string> asked = maker.asked();
    EXPECT_NE(std::find(asked.begin(), asked.end(), "/cgi-bin/check_ip.cgi"), asked.end());
    EXPECT_NE(std::find(asked.begin(), asked.end(), "/download/KestrelviewServerUpdate.xml"),
              asked.end());
    EXPECT_NE(std::find(asked.begin(), asked.end(), "/"), asked.end());  // the probe
    EXPECT_EQ(run.stop_with(SIGTERM), 0);
}

TEST_F(Program, StatusAnswersWhileTheProbeWaitsOnASilentListener) {
    http_stub check;
    check.set("/cgi-bin/check_ip.cgi", "Address: 127.0.0.1");
    port_holder silent;  // accepts the probe's connection and never answers
    home.write_settings(settings("portMapping=false\npublicPort=" + std::to_string(silent.port()) +
                                 "\naddressCheckHost=" + check.host() + "\n"));
    ProgramRun run(home);
    ASSERT_GT(run.pid(), 0);
    ASSERT_TRUE(run.wait_for("Serving on port ")) << run.log();
    ctl_result status = run_ctl(home, {"status"});
    EXPECT_EQ(status.code, 0) << status.err;
    EXPECT_NE(status.out.find("  Server access from the internet: checking...\n"),
              std::string::npos)
        << status.out;
    EXPECT_EQ(run_ctl(home, {"support-writing", "off"}).out, "Support Writing: off\n");
    EXPECT_EQ(run.stop_with(SIGTERM), 0) << run.log();
}

TEST_F(Program, HeadlessStartAtLoginEnablesTheUserUnit) {
    home.write_settings(settings("portMapping=false\n"));
    ProgramRun run(home);
    ASSERT_GT(run.pid(), 0);
    ASSERT_TRUE(run.wait_for("Serving on port")) << run.log();
    ctl_result on = run_ctl(home, {"start-at-login", "on"});
    EXPECT_EQ(on.code, 0) << on.err;
    EXPECT_EQ(on.out, "Start Kestrelview Server on system startup: on\n");
    EXPECT_TRUE(run.wait_for("loginctl enable-linger")) << run.log();
    EXPECT_NE(run_ctl(home, {"status"}).out.find("[x] Start Kestrelview Server on system startup"),
              std::string::npos);
    EXPECT_EQ(run_ctl(home, {"start-at-login", "off"}).out,
              "Start Kestrelview Server on system startup: off\n");
    const std::string calls = read_file(home.path() + "/systemctl-calls");
    EXPECT_NE(calls.find("--user enable kestrelview-server.service\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("--user disable kestrelview-server.service\n"), std::string::npos)
        << calls;
    EXPECT_FALSE(std::filesystem::exists(home.path() + "/config/autostart"));
    EXPECT_EQ(run.stop_with(SIGTERM), 0) << run.log();
}

TEST_F(Program, HeadlessStartAtLoginWithoutTheUnitSaysWhyAndWhatNext) {
    home.write_settings(settings("portMapping=false\n"));
    write_file(home.path() + "/unit-missing", "");
    ProgramRun run(home);
    ASSERT_GT(run.pid(), 0);
    ASSERT_TRUE(run.wait_for("Serving on port")) << run.log();
    ctl_result on = run_ctl(home, {"start-at-login", "on"});
    EXPECT_EQ(on.code, 1);
    EXPECT_EQ(on.out, "");
    // On the terminal: the state, the reason in systemctl's words, and the next steps.
    for (const std::string& part :
         {std::string("Start Kestrelview Server on system startup: off\n"),
          std::string("The user unit kestrelview-server.service could not be enabled: Failed to "
                      "enable unit: Unit file kestrelview-server.service does not exist.\n"),
          std::string("cmake --install"), std::string("systemctl --user daemon-reload"),
          std::string("loginctl enable-linger ")}) {
        EXPECT_NE(on.err.find(part), std::string::npos) << part << "\n" << on.err;
    }
    EXPECT_NE(run_ctl(home, {"status"}).out.find("[ ] Start Kestrelview Server on system startup"),
              std::string::npos);
    EXPECT_EQ(run.stop_with(SIGTERM), 0) << run.log();
}

TEST_F(Program, NatPmpResponderDrivesARestart) {
    natpmp_responder router("127.0.0.1");
    ASSERT_FALSE(router.gateway().empty());
    const int public_port = 40123;  // only ever named, never listened on
    // The first mapping lives two seconds; its renewal maps another port: a change.
    router.set_answers([public_port](std::size_t request) {
        return natpmp_responder::mapping_answer{
            static_cast<std::uint16_t>(request == 0 ? public_port : public_port + 1),
            request == 0 ? 2u : 3600u};
    });
    home.write_settings(settings("publicPort=" + std::to_string(public_port) +
                                 "\nnatGateway=" + router.gateway() +
                                 "\nserverUserName=alice\nserverPassword=pw\n"));
    ProgramRun run(home);
    ASSERT_GT(run.pid(), 0);
    const std::string first = "** Public address:port is 127.0.0.1:" + std::to_string(public_port);
    const std::string second =
        "** Public address:port is 127.0.0.1:" + std::to_string(public_port + 1);
    ASSERT_TRUE(run.wait_for(second)) << run.log();
    EXPECT_TRUE(run.wait_for("Serving on port ", 2)) << run.log();
    std::string log = run.log();
    EXPECT_LT(log.find("Opening port mapping..."), log.find(first));
    EXPECT_LT(log.find(first), log.find(second));
    std::string status = status_showing(
        home, {"  Public TCP Port: " + std::to_string(public_port + 1) + "\n"});
    EXPECT_NE(status.find("  Public IP Address: 127.0.0.1\n"), std::string::npos) << status;

    EXPECT_EQ(run.stop_with(SIGTERM), 0) << run.log();
    std::vector<natpmp_responder::mapping_request> requests = router.mapping_requests();
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests.front().private_port, private_port);
    EXPECT_EQ(requests.front().public_port, public_port);
    EXPECT_EQ(requests.back().lifetime, 0u);  // removed at quit
}

TEST_F(Program, TheControlSocketHearsOnlyItsOwnUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    home.write_settings(settings("portMapping=false\n"));
    ProgramRun run(home);
    ASSERT_GT(run.pid(), 0);
    ASSERT_TRUE(run.wait_for("Serving on port")) << run.log();
    ASSERT_EQ(run_ctl(home, {"status"}).code, 0);
    // Open the way to the socket, so only the server's own check stands.
    std::string runtime = home.path() + "/run/kestrelview-server";
    for (const std::string& path : {home.path(), home.path() + "/run", runtime})
        ::chmod(path.c_str(), 0777);
    ::chmod((runtime + "/control").c_str(), 0666);
    std::vector<std::string> env = program_environment(home);
    // The other user's runtime folder (a runtime folder of another owner is never taken) leads
    // to the server's socket.
    const std::string other_run = home.path() + "/other-run";
    ASSERT_EQ(::mkdir(other_run.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(runtime.c_str(), (other_run + "/kestrelview-server").c_str()), 0);
    ASSERT_EQ(
        ::lchown((other_run + "/kestrelview-server").c_str(), unprivileged_id, unprivileged_id), 0);
    ASSERT_EQ(::chown(other_run.c_str(), unprivileged_id, unprivileged_id), 0);
    for (std::string& e : env) {
        if (e.rfind("XDG_RUNTIME_DIR=", 0) == 0) e = "XDG_RUNTIME_DIR=" + other_run;
    }
    // A copy the other user can surely reach, wherever the build folder lies.
    std::string program = home.path() + "/kestrelview-server";
    std::filesystem::copy_file(program_path(), program);
    ::chmod(program.c_str(), 0755);
    child_result other = run_in_child([&] {
        if (!drop_privileges()) return 99;
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        char* argv[] = {program.data(), const_cast<char*>("ctl"), const_cast<char*>("quit"),
                        nullptr};
        ::execve(program.c_str(), argv, envp.data());
        return 98;
    });
    EXPECT_TRUE(other.exited);
    EXPECT_EQ(other.code, 1);  // no answer: "not running"
    EXPECT_TRUE(run.wait_for("Control: a client of another user was refused")) << run.log();
    EXPECT_EQ(run_ctl(home, {"quit"}).code, 0);
    EXPECT_EQ(run.wait(), 0);
}

TEST_F(Program, WatchesCardsThatComeAndGo) {
    home.write_settings(settings("portMapping=false\n"));
    ProgramRun run(home, {"--verbose"});
    ASSERT_GT(run.pid(), 0);
    ASSERT_TRUE(run.wait_for("Serving on port ")) << run.log();
    mounted_card card("KVApp" + std::to_string(::getpid()));
    if (!card.reason().empty()) GTEST_SKIP() << card.reason();
    EXPECT_TRUE(run.wait_for("Disk appeared: " + card.name() + " (loop")) << run.log();
    ASSERT_TRUE(card.unmount());
    EXPECT_TRUE(run.wait_for("Disk disappeared: " + card.name() + " (loop")) << run.log();
    EXPECT_EQ(run.stop_with(SIGTERM), 0) << run.log();
}

}  // namespace
}  // namespace osb::test
