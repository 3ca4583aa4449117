/*
 * Spawns a command from PATH with standard input on /dev/null and standard output and error sent
 * into one pipe. It reads the pipe until the child closes it, keeping a bounded amount of text,
 * then reaps the child and turns its wait status into an exit code or -1.
 */
#include "app/platform/command_runner.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/posix_file.h"

// Passing environ lets the child inherit this process's environment.
extern char** environ;

namespace osb::platform {

namespace {

// Whatever a command prints that is worth reading is short.
constexpr std::size_t max_output = 64 * 1024;

}  // namespace

command_result spawn_runner::run(const std::vector<std::string>& argv) {
    command_result result;
    if (argv.empty()) return result;
    int pipe_fds[2];
    // Both ends are close-on-exec so no child keeps them; the child gets the write end only
    // through the dup2 actions, which yield descriptors without that flag.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return result;
    unique_fd read_end(pipe_fds[0]);
    unique_fd write_end(pipe_fds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), 2);
    // posix_spawnp takes non-const char pointers, so a local copy supplies writable buffers that
    // outlive the call.
    std::vector<std::string> words = argv;
    std::vector<char*> pointers;
    for (std::string& word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child holds its own copy; our end of the pipe only has to go.
    (void)write_end.close();
    if (spawned != 0) {
        result.output = argv[0] + ": cannot be run";
        return result;
    }
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Reading goes on past the cap so the pipe keeps draining and the child is not blocked. A
        // chunk is still appended when the text is under the cap, so the text can pass it by up to
        // one buffer: 65535 bytes plus 4096 gives 69631.
        if (result.output.size() < max_output)
            result.output.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    // Retried on EINTR so the child is always reaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace osb::platform
