// Starting a program from a test (a loopback server in Python, say) with one of its outputs on
// a pipe the test reads: how the test learns the port the program chose, and what it logs.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace osb::test {

struct piped_child {
    pid_t pid = -1;    // -1 when the program could not be started
    int read_fd = -1;  // the pipe's reading end, for the caller to close; -1 when none
};

// Starts words[0] (a full path) with words as its arguments, its output piped_fd (1 or 2) on
// the pipe; with quiet_stdout, its standard output goes to /dev/null.
inline piped_child spawn_piped(std::vector<std::string> words, int piped_fd,
                               bool quiet_stdout = false) {
    piped_child child;
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return child;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], piped_fd);
    if (quiet_stdout) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    child.read_fd = pipe_fds[0];
    return child;
}

}  // namespace osb::test
