// Opening locations and files in a temporary desktop: a test application, made the default for
// a test scheme and for plain text, writes each argument it is started with into a pipe.
#include "foundation/url_open.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/foundation/folder_fixture.h"

namespace osb {
namespace {

// GLib reads the XDG folders once per process, so the openings run in a fresh process of this
// test program with its own home, named by this variable.
constexpr const char* home_variable = "KV_OPENING_HOME";

// The next line the test application writes into the pipe, or "" when none comes.
class opened_arguments {
  public:
    explicit opened_arguments(std::string fifo) : fifo_(std::move(fifo)) {}

    // Opens the pipe before a launch, so no line is lost.
    void expect() { fd_ = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK); }

    std::string next() {
        std::string line;
        while (fd_ >= 0 && line.find('\n') == std::string::npos) {
            pollfd p{fd_, POLLIN, 0};
            // A bound against a launch that never writes, not a measured wait.
            if (::poll(&p, 1, 60'000) <= 0) break;
            char buffer[512];
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0) break;
            line.append(buffer, static_cast<std::size_t>(got));
        }
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        return line;
    }

  private:
    std::string fifo_;
    int fd_ = -1;
};

// Runs in the fresh process; returns the failures as text.
void run_openings(const std::string& home) {
    opened_arguments args(home + "/opened");
    const std::string opener = home + "/opener.sh";
    const std::string entry = home + "/data/applications/kvtest-opener.desktop";
    const std::string note = home + "/note.txt";

    args.expect();
    EXPECT_TRUE(open_url("kvtest://host/a?b=1"));
    EXPECT_EQ(args.next(), "kvtest://host/a?b=1");

    args.expect();
    EXPECT_TRUE(open_url(note));
    EXPECT_EQ(args.next(), "file://" + note);

    args.expect();
    EXPECT_TRUE(open_url("file://" + note));
    EXPECT_EQ(args.next(), "file://" + note);

    EXPECT_FALSE(open_url("kvunhandled://host/a"));
    EXPECT_FALSE(open_url(""));
    EXPECT_FALSE(open_url("kvtest://bad host/\x01"));
    EXPECT_FALSE(open_with_application("", ""));

    args.expect();
    EXPECT_TRUE(open_with_application(entry, "kvtest://entry"));
    EXPECT_EQ(args.next(), "kvtest://entry");

    // An executable gets the target as one argument, spaces and quotes untouched.
    args.expect();
    EXPECT_TRUE(open_with_application(opener, "/p/a b'c\".jpg"));
    EXPECT_EQ(args.next(), "/p/a b'c\".jpg");

    EXPECT_FALSE(open_with_application(home + "/missing.sh", "kvtest://x"));
    EXPECT_FALSE(open_with_application(home, "kvtest://x"));  // a folder is no application

    args.expect();
    const std::vector<std::string> files = {note};
    EXPECT_TRUE(open_files_with_application(opener, files));
    EXPECT_EQ(args.next(), note);

    const std::vector<std::string> missing = {note, home + "/missing.txt"};
    EXPECT_FALSE(open_files_with_application(opener, missing));
    EXPECT_FALSE(open_files_with_application(home + "/missing.sh", files));
}

TEST(OpenUrl, InAFreshProcess) {
    const char* home = std::getenv(home_variable);
    if (home == nullptr) GTEST_SKIP() << "started by OpenUrl.DefaultAndChosenApplications";
    run_openings(home);
}

TEST(OpenUrl, DefaultAndChosenApplications) {
    test::temp_folder home;
    ASSERT_FALSE(home.path().empty());
    const std::string fifo = home / "opened";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string opener =
        home.file("opener.sh", "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + fifo + "'\n");
    ::chmod(opener.c_str(), 0700);
    home.file("data/applications/kvtest-opener.desktop",
              "[Desktop Entry]\nType=Application\nName=Opener\nExec=" + opener +
                  " %u\nMimeType=x-scheme-handler/kvtest;text/plain;\n");
    home.file("config/mimeapps.list",
              "[Default Applications]\nx-scheme-handler/kvtest=kvtest-opener.desktop\n"
              "text/plain=kvtest-opener.desktop\n");
    home.file("note.txt", "plain text\n");

    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv(home_variable, home.path().c_str(), 1);
        ::setenv("HOME", home.path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (home / "none").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", "/usr/share", 1);
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                                 "XDG_CURRENT_DESKTOP", "BROWSER"})
            ::unsetenv(name);
        ::execl(self.c_str(), self.c_str(), "--gtest_filter=OpenUrl.InAFreshProcess",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace osb
