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

// The lines the test application writes into the pipe, one per launch. The pipe stays open for
// reading and writing for the whole run, so no line is lost between launches and no read sees
// the end of the pipe.
class opened_arguments {
  public:
    explicit opened_arguments(const std::string& fifo)
        : fd_(::open(fifo.c_str(), O_RDWR | O_NONBLOCK)) {}
    ~opened_arguments() {
        if (fd_ >= 0) ::close(fd_);
    }
    opened_arguments(const opened_arguments&) = delete;
    opened_arguments& operator=(const opened_arguments&) = delete;

    // The next line, or "" when none comes.
    std::string next() {
        std::size_t end = pending_.find('\n');
        while (fd_ >= 0 && end == std::string::npos) {
            pollfd p{fd_, POLLIN, 0};
            // A bound against a launch that never writes, not a measured wait.
            if (::poll(&p, 1, 60'000) <= 0) break;
            char buffer[512];
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0) break;
            pending_.append(buffer, static_cast<std::size_t>(got));
            end = pending_.find('\n');
        }
        if (end == std::string::npos) return {};
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
    }

    // Lines already written that nobody asked for.
    std::string unread() {
        char buffer[512];
        ssize_t got = 0;
        while (fd_ >= 0 && (got = ::read(fd_, buffer, sizeof buffer)) > 0)
            pending_.append(buffer, static_cast<std::size_t>(got));
        return pending_;
    }

  private:
    int fd_;
    std::string pending_;
};

// Runs in the fresh process; failures end it with a non-zero status.
void run_openings(const std::string& home) {
    opened_arguments args(home + "/opened");
    const std::string opener = home + "/opener.sh";
    const std::string entry = home + "/data/applications/kvtest-opener.desktop";
    const std::string note = home + "/note.txt";

    EXPECT_TRUE(open_url("kvtest://host/a?b=1"));
    EXPECT_EQ(args.next(), "kvtest://host/a?b=1");

    // A plain path opens as the file there; GIO hands a local file to the entry's %u as its path.
    EXPECT_TRUE(open_url(note));
    EXPECT_EQ(args.next(), note);

    EXPECT_TRUE(open_url("file://" + note));
    EXPECT_EQ(args.next(), note);

    EXPECT_FALSE(open_url("kvunhandled://host/a"));
    EXPECT_FALSE(open_url(""));
    for (const char* unparsable : {"kvtest://[::1/x", "kvtest://h:99999999/x", "://h/x"})
        EXPECT_FALSE(open_url(unparsable)) << unparsable;
    EXPECT_FALSE(open_with_application("", ""));

    EXPECT_TRUE(open_with_application(entry, "kvtest://entry"));
    EXPECT_EQ(args.next(), "kvtest://entry");

    // An executable gets the target as one argument, spaces and quotes untouched.
    EXPECT_TRUE(open_with_application(opener, "/p/a b'c\".jpg"));
    EXPECT_EQ(args.next(), "/p/a b'c\".jpg");

    EXPECT_FALSE(open_with_application(home + "/missing.sh", "kvtest://x"));
    EXPECT_FALSE(open_with_application(home, "kvtest://x"));  // a folder is no application

    const std::vector<std::string> files = {note};
    EXPECT_TRUE(open_files_with_application(opener, files));
    EXPECT_EQ(args.next(), note);

    const std::vector<std::string> missing = {note, home + "/missing.txt"};
    EXPECT_FALSE(open_files_with_application(opener, missing));
    EXPECT_FALSE(open_files_with_application(home + "/missing.sh", files));
    EXPECT_EQ(args.unread(), "");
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
        // The pipe is opened for reading and writing, which never blocks: a launch nobody
        // waits for leaves no process behind holding the test's output.
        home.file("opener.sh", "#!/bin/sh\nexec </dev/null >/dev/null 2>&1\nprintf '%s\\n' \"$1\" 1<>'" +
                                   fifo + "'\n");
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
