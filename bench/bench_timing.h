// Timing helpers of the benchmarks: medians, wall time since a moment, the calling thread's CPU
// time, and the wall time and peak memory of a child program.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

using clock_type = std::chrono::steady_clock;

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline double milliseconds_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// The CPU time the calling thread has used, in milliseconds: unlike wall time, it does not
// grow when other programs share the machine or the thread waits for the disk.
inline double thread_cpu_milliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The exit statuses that count as a child's normal end: 0 alone, or any (exiv2 ends with another
// status when a file lacks some block).
enum class exit_status { zero, any };

// Runs a program (its output thrown away) and waits for it: wall time, user and system time of
// all its threads (ms), peak resident set (KiB) and whether it ran and exited with an accepted
// status.
struct child_cost {
    double ms = 0;
    double cpu_ms = 0;
    long peak_kib = 0;
    bool ok = false;
};

inline child_cost run_child(std::vector<std::string> args,
                            exit_status accepted = exit_status::zero) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    child_cost cost;
    auto start = clock_type::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) == pid) {
            cost.ms = milliseconds_since(start);
            const auto ms = [](const timeval& v) { return v.tv_sec * 1e3 + v.tv_usec / 1e3; };
            cost.cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
            cost.peak_kib = usage.ru_maxrss;
            cost.ok =
                WIFEXITED(status) && (accepted == exit_status::any || WEXITSTATUS(status) == 0);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return cost;
}

}  // namespace bench
