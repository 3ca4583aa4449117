// Runs one ingest in a process of its own (the ingest_child helper), as a later run of the
// program would: ingests a local file into a destination path with the local or the stream
// ingest, never replacing a file there.
#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace osb::test {

// Starts the helper; its pid, or -1 when it could not be started.
inline pid_t start_ingest_child(const std::string& source, const std::string& destination,
                                bool stream) {
    std::vector<std::string> words = {KV_INGEST_CHILD, source, destination};
    if (stream) words.push_back("stream");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

// The exit status of a started helper: 0 when the item's result is success; -1 when it did not
// end by itself.
inline int wait_ingest_child(pid_t pid) {
    int status = 0;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The helper's exit status: 0 when the item's result is success; -1 when it did not run or end.
inline int ingest_in_child(const std::string& source, const std::string& destination, bool stream) {
    return wait_ingest_child(start_ingest_child(source, destination, stream));
}

}  // namespace osb::test
