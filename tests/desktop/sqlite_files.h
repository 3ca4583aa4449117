// Test helpers for the catalogue and transfer log files: reading a file back with the sqlite3
// shell (an outside reader, tests/common/sqlite_cli.h), a file's bytes, and writers in separate
// processes that start together.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/common/sqlite_cli.h"

namespace osb::test {

inline std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs each body in a forked child of its own. The children all wait on one pipe until every
// one of them is forked, so their work overlaps; each ends with _exit(body()). True when every
// child exited with 0.
inline bool run_together(const std::vector<std::function<int()>>& bodies) {
    int gate[2];
    if (::pipe(gate) != 0) return false;
    std::vector<pid_t> children;
    for (const auto& body : bodies) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(gate[1]);
            char c;
            while (::read(gate[0], &c, 1) > 0) {
            }
            ::close(gate[0]);
            ::_exit(body());
        }
        if (pid > 0) children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);  // the end of the pipe: every child starts now
    bool all = children.size() == bodies.size();
    for (const pid_t pid : children) {
        int status = 0;
        all = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
              all;
    }
    return all;
}

}  // namespace osb::test
