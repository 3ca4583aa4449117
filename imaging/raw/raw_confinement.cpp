// The raw worker's confinement: namespaces where the system allows them, then no new
// privileges and a system-call filter (libseccomp) that allows what decoding needs.
#include "imaging/raw/raw_confinement.h"

#include <fcntl.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace pix {

namespace {

struct filter_free {
    void operator()(void* filter) const noexcept { seccomp_release(filter); }
};
using filter_ptr = std::unique_ptr<void, filter_free>;

// A private user, network, mount and IPC namespace; a privileged process keeps its user
// namespace (which it does not need to make the others). False where the system refuses both.
bool enter_namespaces() noexcept {
    constexpr int others = CLONE_NEWNET | CLONE_NEWNS | CLONE_NEWIPC;
    if (::unshare(CLONE_NEWUSER | others) == 0) return true;
    return ::unshare(others) == 0;
}

bool allow(scmp_filter_ctx filter, int call) noexcept {
    // A call this architecture does not have is no hole.
    return call < 0 || seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0;
}

template <class... Conditions>
bool allow_when(scmp_filter_ctx filter, int call, Conditions... conditions) noexcept {
    return call < 0 ||
           seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, sizeof...(conditions), conditions...) == 0;
}

bool build_filter(scmp_filter_ctx filter) noexcept {
    // Plain calls on what the process already holds: its descriptors (the file it is handed
    // is open for reading only, its socket, its answer file), its memory, its threads, time.
    static constexpr int plain[] = {
        SCMP_SYS(read), SCMP_SYS(readv), SCMP_SYS(pread64), SCMP_SYS(preadv),
        SCMP_SYS(lseek), SCMP_SYS(write), SCMP_SYS(writev), SCMP_SYS(close),
        SCMP_SYS(fstat), SCMP_SYS(fcntl), SCMP_SYS(dup), SCMP_SYS(ftruncate),
        SCMP_SYS(recvmsg), SCMP_SYS(recvfrom), SCMP_SYS(sendmsg), SCMP_SYS(sendto),
        SCMP_SYS(poll), SCMP_SYS(ppoll),
        // A pipe of its own reaches nothing (the sanitizers probe memory through one).
        SCMP_SYS(pipe), SCMP_SYS(pipe2),
        SCMP_SYS(mmap), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(mprotect),
        SCMP_SYS(madvise), SCMP_SYS(mincore), SCMP_SYS(brk),
        SCMP_SYS(futex), SCMP_SYS(set_robust_list), SCMP_SYS(get_robust_list), SCMP_SYS(rseq),
        SCMP_SYS(set_tid_address), SCMP_SYS(sched_yield), SCMP_SYS(sched_getaffinity),
        SCMP_SYS(membarrier),
        SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(getppid), SCMP_SYS(getuid),
        SCMP_SYS(geteuid), SCMP_SYS(getgid), SCMP_SYS(getegid),
        SCMP_SYS(getrlimit), SCMP_SYS(getrusage), SCMP_SYS(sysinfo), SCMP_SYS(uname),
        SCMP_SYS(getrandom),
        SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(gettimeofday), SCMP_SYS(time),
        SCMP_SYS(nanosleep), SCMP_SYS(clock_nanosleep),
        SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn),
        SCMP_SYS(sigaltstack), SCMP_SYS(restart_syscall),
        SCMP_SYS(exit), SCMP_SYS(exit_group),
    };
    for (const int call : plain)
        if (!allow(filter, call)) return false;

    const auto self = static_cast<scmp_datum_t>(::getpid());
    // Looking at a descriptor by an empty path (glibc's fstat) but at no path.
    if (!allow_when(filter, SCMP_SYS(newfstatat),
                    SCMP_A3(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH)) ||
        !allow_when(filter, SCMP_SYS(statx),
                    SCMP_A2(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH)) ||
        // Threads of its own, never a new process.
        !allow_when(filter, SCMP_SYS(clone),
                    SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD)) ||
        // Signals to itself only (abort, a thread's cancel).
        !allow_when(filter, SCMP_SYS(kill), SCMP_A0(SCMP_CMP_EQ, self)) ||
        !allow_when(filter, SCMP_SYS(tgkill), SCMP_A0(SCMP_CMP_EQ, self)) ||
        // Reading its limits, never raising them.
        !allow_when(filter, SCMP_SYS(prlimit64), SCMP_A0(SCMP_CMP_EQ, 0),
                    SCMP_A2(SCMP_CMP_EQ, 0)) ||
        // Naming its threads.
        !allow_when(filter, SCMP_SYS(prctl), SCMP_A0(SCMP_CMP_EQ, PR_SET_NAME)) ||
        !allow_when(filter, SCMP_SYS(prctl), SCMP_A0(SCMP_CMP_EQ, PR_GET_NAME)))
        return false;
    // clone3 passes its flags in memory, where no filter can look: the C library then falls
    // back to clone.
    return seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;
}

}  // namespace

raw_confinement confine_raw_worker() noexcept {
    raw_confinement done;
    done.namespaces = enter_namespaces();
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return done;
    filter_ptr filter(seccomp_init(SCMP_ACT_ERRNO(EPERM)));
    if (!filter || !build_filter(filter.get())) return done;
    done.filtered = seccomp_load(filter.get()) == 0;
    return done;
}

}  // namespace pix
