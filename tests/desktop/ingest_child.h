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

// The helper's exit status: 0 when the item's result is success; -1 when it did not run or end.
inline int ingest_in_child(const std::string& source, const std::string& destination, bool stream) {
    std::vector<std::string> words = {KV_INGEST_CHILD, source, destination};
    if (stream) words.push_back("stream");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace osb::test
