// The real server program in a child process, for server_bench's CPU figures and crowds: a
// home of its own (user folders, settings with a login and no port mapping, a private runtime
// folder), the program started there (under a descriptor limit of its own when asked) on a
// free loopback port (KESTRELVIEW_LISTEN_PORT=0; the port is read
// from its "Serving on port" log line), the CPU its threads and its worker processes have used
// so far (user and system time from /proc, the threads that ended included), and an orderly
// stop when it goes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_timing.h"
#include "tests/common/process_usage.h"

extern char** environ;

namespace bench::child {

class server_process {
  public:
    // Starts `program` with its home in `home` (made here) and the login user:password; with
    // `descriptors` above 0, under that descriptor limit (its soft RLIMIT_NOFILE).
    server_process(const std::string& program, const std::filesystem::path& home,
                   const std::string& user, const std::string& password, long descriptors = 0)
        : log_(home / "server.log") {
        std::error_code error;
        for (const char* folder :
             {"Pictures", ".config/kestrelview-server", ".local/share", ".cache", "run"})
            std::filesystem::create_directories(home / folder, error);
        ::chmod((home / "run").c_str(), 0700);
        std::ofstream(home / ".config/kestrelview-server/settings.ini")
            << "[settings]\nserverUserName=" << user << "\nserverPassword=" << password
            << "\nportMapping=false\n";
        std::vector<std::string> variables = {
            "HOME=" + home.string(),
            "XDG_CONFIG_HOME=" + (home / ".config").string(),
            "XDG_DATA_HOME=" + (home / ".local/share").string(),
            "XDG_CACHE_HOME=" + (home / ".cache").string(),
            "XDG_RUNTIME_DIR=" + (home / "run").string(),
            "KESTRELVIEW_LISTEN_PORT=0",
        };
        // The rest of this process's environment, without a desktop session to talk to.
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            static const char* const dropped[] = {"HOME=",    "XDG_",     "DBUS_",
                                                  "DISPLAY=", "WAYLAND_", "KESTRELVIEW_"};
            bool drop = false;
            for (const char* prefix : dropped) drop = drop || v.rfind(prefix, 0) == 0;
            if (!drop) variables.push_back(v);
        }
        std::vector<char*> envp;
        for (std::string& v : variables) envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string path = program;
        char* argv[] = {path.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        posix_spawn_file_actions_addchdir_np(&actions, home.c_str());
        // The child takes the limit this process has while it starts it.
        rlimit files{};
        const bool limited = descriptors > 0 && ::getrlimit(RLIMIT_NOFILE, &files) == 0;
        if (limited) {
            rlimit lowered = files;
            lowered.rlim_cur = std::min<rlim_t>(static_cast<rlim_t>(descriptors), files.rlim_max);
            (void)::setrlimit(RLIMIT_NOFILE, &lowered);
        }
        if (::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            pid_ = -1;
        if (limited) (void)::setrlimit(RLIMIT_NOFILE, &files);
        posix_spawn_file_actions_destroy(&actions);
        if (pid_ > 0) port_ = wait_for_port(std::chrono::seconds(30));
    }
    ~server_process() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        const auto until = clock_type::now() + std::chrono::seconds(10);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (clock_type::now() >= until) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    server_process(const server_process&) = delete;
    server_process& operator=(const server_process&) = delete;

    // The port it serves on; 0 when it did not start (log_tail() tells why).
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    // The user and system CPU seconds of all its threads so far, with those of its worker
    // processes (the raw decoder's): the live ones, and those ended and waited for; -1 when
    // unreadable.
    double cpu_seconds() const {
        long long parent = 0;
        const long long own = process_ticks(pid_, parent);
        if (own < 0) return -1;
        long long ticks = own;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            const long long child = process_ticks(std::stoi(name), parent);
            if (child >= 0 && parent == pid_) ticks += child;
        }
        return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    std::string log_tail() const {
        std::ifstream file(log_);
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        return text.size() > 400 ? text.substr(text.size() - 400) : text;
    }

  private:
    // User and system ticks of a process and of its children it has waited for, and its
    // parent; -1 when unreadable.
    static long long process_ticks(pid_t pid, long long& parent) {
        // Fields 4 (the parent) and 14 to 17 (utime, stime, cutime, cstime).
        const std::vector<std::string> fields = osb::test::proc_stat_fields(pid);
        if (fields.size() <= 14) return -1;
        parent = std::stoll(fields[1]);
        long long ticks = 0;
        for (std::size_t field = 11; field <= 14; ++field) ticks += std::stoll(fields[field]);
        return ticks;
    }

    int wait_for_port(std::chrono::seconds within) {
        const auto until = clock_type::now() + within;
        const std::string said = "Serving on port ";
        while (clock_type::now() < until) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;  // it ended on its own
                return 0;
            }
            std::ifstream file(log_);
            std::string text((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
            const std::size_t at = text.find(said);
            if (at != std::string::npos) {
                const int port = std::atoi(text.c_str() + at + said.size());
                if (port > 0) return port;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return 0;
    }

    std::filesystem::path log_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace bench::child
