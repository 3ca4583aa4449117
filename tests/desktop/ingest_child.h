// Runs one ingest in a process of its own (the ingest_child helper), as a later run of the
// program would: ingests a local file into a destination path with the local or the stream
// ingest, never replacing a file there (by default skipping a taken name; with the word
// "rename", taking the next free one), optionally acting as a volume that refuses the
// no-replace rename ("no-replace-refused") and hard links ("no-links").
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "foundation/file_ops.h"
#include "foundation/posix_file.h"

extern char** environ;

namespace osb::test {

// Starts the helper; its pid, or -1 when it could not be started.
inline pid_t start_ingest_child(const std::string& source, const std::string& destination,
                                bool stream, const std::vector<std::string>& more = {}) {
    std::vector<std::string> words = {KV_INGEST_CHILD, source, destination};
    if (stream) words.push_back("stream");
    words.insert(words.end(), more.begin(), more.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

// The exit status of a started helper: 0 when the item's result is success, else the result
// code; -1 when it did not end by itself.
inline int wait_ingest_child(pid_t pid) {
    int status = 0;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The helper's exit status: 0 when the item's result is success; -1 when it did not run or end.
inline int ingest_in_child(const std::string& source, const std::string& destination, bool stream) {
    return wait_ingest_child(start_ingest_child(source, destination, stream));
}

// Watches the folder for writes into its files (for signal_at_first_temporary).
inline unique_fd watch_writes(const std::string& folder) {
    unique_fd watch(::inotify_init1(IN_CLOEXEC));
    if (watch && ::inotify_add_watch(watch.get(), folder.c_str(), IN_MODIFY) < 0)
        return unique_fd();
    return watch;
}

// Sends the child the signal as soon as it first writes into a hidden temporary in the watched
// folder (or when no write came). The temporary's name, empty when none was written.
inline std::string signal_at_first_temporary(pid_t child, int signal, const unique_fd& watch) {
    std::string seen;
    while (seen.empty() && child > 0) {
        pollfd ready{watch.get(), POLLIN, 0};
        if (::poll(&ready, 1, 60'000) <= 0) break;
        alignas(inotify_event) char buffer[4096];
        const ssize_t got = ::read(watch.get(), buffer, sizeof buffer);
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && is_copy_temporary_name(event->name) && seen.empty())
                seen = event->name;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    if (child > 0) ::kill(child, signal);
    return seen;
}

}  // namespace osb::test
