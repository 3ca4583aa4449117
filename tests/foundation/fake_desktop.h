// A temporary desktop for tests that open locations: a home whose test application is the
// default for chosen MIME types and schemes and writes each argument it is started with into a
// pipe, and a fresh process of the test program that runs one test inside that home (GLib reads
// the XDG folders once per process).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "tests/foundation/folder_fixture.h"

namespace osb::test {

// Names the fake home in the fresh process.
inline constexpr const char* fake_desktop_variable = "KV_FAKE_DESKTOP_HOME";

// The lines the test application writes into the pipe, one per launch. The pipe stays open for
// reading and writing for the whole run, so no line is lost between launches and no read sees
// the end of the pipe.
class opened_arguments {
  public:
    explicit opened_arguments(const std::string& home)
        : fd_(::open((home + "/opened").c_str(), O_RDWR | O_NONBLOCK)) {}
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

// The fake home: "opener.sh" (the test application), its desktop entry
// "data/applications/kvtest-opener.desktop", made the default for each of `types`.
class fake_desktop {
  public:
    explicit fake_desktop(std::initializer_list<std::string> types) {
        if (home_.path().empty()) return;
        const std::string fifo = home_ / "opened";
        if (::mkfifo(fifo.c_str(), 0600) != 0) return;
        // The pipe is opened for reading and writing, which never blocks: a launch nobody
        // waits for leaves no process behind holding the test's output.
        const std::string opener =
            home_.file("opener.sh", "#!/bin/sh\nexec </dev/null >/dev/null 2>&1\n"
                                    "printf '%s\\n' \"$1\" 1<>'" + fifo + "'\n");
        ::chmod(opener.c_str(), 0700);
        std::string mime_types, defaults;
        for (const std::string& type : types) {
            mime_types += type + ";";
            defaults += type + "=kvtest-opener.desktop\n";
        }
        home_.file("data/applications/kvtest-opener.desktop",
                   "[Desktop Entry]\nType=Application\nName=Opener\nExec=" + opener +
                       " %u\nMimeType=" + mime_types + "\n");
        home_.file("config/mimeapps.list", "[Default Applications]\n" + defaults);
        ready_ = true;
    }

    bool ready() const { return ready_; }
    const temp_folder& home() const { return home_; }

    // Runs the test named by `filter` in a fresh process of this program inside the home, with
    // no desktop session unless `display` names one; its exit status (0 when it passed).
    int run(const std::string& filter, const std::string& display = "") const {
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv(fake_desktop_variable, home_.path().c_str(), 1);
            ::setenv("HOME", home_.path().c_str(), 1);
            ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
            ::setenv("XDG_CONFIG_DIRS", (home_ / "none").c_str(), 1);
            ::setenv("XDG_DATA_DIRS", "/usr/share", 1);
            for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                                     "XDG_CURRENT_DESKTOP", "BROWSER"})
                ::unsetenv(name);
            if (!display.empty()) ::setenv("DISPLAY", display.c_str(), 1);
            const std::string argument = "--gtest_filter=" + filter;
            ::execl(self.c_str(), self.c_str(), argument.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }

  private:
    temp_folder home_;
    bool ready_ = false;
};

// In the fresh process: the fake home, or null in the test program's own run.
inline const char* fake_desktop_home() { return std::getenv(fake_desktop_variable); }

}  // namespace osb::test
