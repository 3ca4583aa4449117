// Test helpers that run a piece of a test in a forked child process: to let it die at a
// chosen point, to limit the size of the files it may write (as prlimit --fsize does), or to
// drop root's privileges so that file permissions bind it.
#pragma once

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace osb::test {

struct child_result {
    bool exited = false;  // ended by _exit with `code`
    int code = -1;
    int signal = 0;  // else killed by this signal
};

// Runs body in a forked child, which ends with _exit(body()) (no destructors, no leak
// report); waits for it.
inline child_result run_in_child(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    child_result r;
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return r;
    if (WIFEXITED(status)) {
        r.exited = true;
        r.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r.signal = WTERMSIG(status);
    }
    return r;
}

// The user id that unprivileged children take ("nobody").
inline constexpr uid_t unprivileged_id = 65534;

// In a child: gives up root for the unprivileged user, a member of `extra_group` when one is
// given; true when the process is now unprivileged (it already is when not started as root).
inline bool drop_privileges(gid_t extra_group = unprivileged_id) {
    if (::geteuid() != 0) return true;
    const gid_t groups[] = {extra_group};
    return ::setgroups(extra_group == unprivileged_id ? 0 : 1, groups) == 0 &&
           ::setgid(unprivileged_id) == 0 && ::setuid(unprivileged_id) == 0 &&
           ::geteuid() == unprivileged_id;
}

// In a child: limits the size of any file it writes to `bytes`. With `ignore_signal`, a write
// past the limit fails with EFBIG instead of killing the process with SIGXFSZ.
inline bool limit_file_size(rlim_t bytes, bool ignore_signal) {
    if (ignore_signal) ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

}  // namespace osb::test
