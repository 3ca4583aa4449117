// Running an outside tool from a test (the oracles: exiftool, exiv2, sqlite3, ...): its
// standard output and exit status, and texts quoted for the shell.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace osb::test {

// Runs a shell command; its standard output. `status`, when given, receives the wait status
// that pclose reports (-1 when the command could not be started).
inline std::string run_command(const std::string& command, int* status = nullptr) {
    std::string output;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        if (status != nullptr) *status = -1;
        return output;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int rc = ::pclose(pipe);
    if (status != nullptr) *status = rc;
    return output;
}

// The exit code of a wait status; -1 when the command did not exit normally.
inline int exit_code(int status) {
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The text in single quotes for the shell.
inline std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace osb::test
