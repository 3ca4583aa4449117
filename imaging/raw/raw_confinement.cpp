// The raw worker's confinement: namespaces and an empty root where the system allows them, no
// capabilities, no new privileges, then a system-call filter (libseccomp) that allows each call
// only in the modes decoding needs.
//
// What the filter leaves, and why a process taken over by a file gains nothing by it. The
// process holds only its socket to the program, its answer file (a memory file of its own),
// the photo it is handed (open for reading only), and standard streams that are /dev/null and a
// pipe the program reads: never the program's own.
//   read, readv, pread64, preadv, lseek, close, dup: on those descriptors only. The photo's
//     offset is shared with the program, which reads it by position alone. The answer file's
//     descriptor is never closed: its number names it for the worker's life.
//   write, writev: the socket, its own answer file, its own output pipe; the photo is read-only.
//   ftruncate: the answer file alone.
//   fcntl: descriptor flags, duplicates, and the status flag O_NONBLOCK alone: never O_ASYNC
//     (the signal-driven mode that sends a signal to a process of the caller's choosing), nor
//     O_DIRECT or O_APPEND on the photo's open file, which the program shares. Owners
//     (F_SETOWN*), the signal sent (F_SETSIG), leases, notifications, locks, seals and pipe
//     sizes are refused.
//   fstat; newfstatat and statx only with AT_EMPTY_PATH: under the empty root any path they may
//     still be given names nothing; without it, newfstatat is trapped and answered as fstat of
//     the descriptor (the C library's fstat), and statx is refused. Where the architecture has
//     no trap, both are refused: the C library's fstat fails, and a file's length comes from
//     a seek to its end (file_bounds.h).
//   recvmsg, recvfrom, sendmsg, sendto: the socket pair, already connected; descriptors it
//     sends are refused by the program.
//   poll, ppoll, pipe, pipe2: its own descriptors and pipes (the sanitizers probe memory
//     through a pipe); a pipe's owner and size cannot be set.
//   mmap: anonymous memory and its answer file, never another file (a photo mapped stays in
//     use after its descriptor is closed, and its card could not be unmounted).
//   munmap, mremap, mprotect, mincore, brk: its own address space, bounded by RLIMIT_AS.
//   madvise: the advice the allocators and the sanitizers give (normal, random, sequential,
//     will need, don't need, free, huge pages or not, dump or not); never poisoning, offlining,
//     removing or paging out, which reach pages beyond its own.
//   futex (the plain operations; never the priority-inheriting ones, which make another
//     process's thread a lock's owner), set_robust_list, rseq, set_tid_address, sched_yield,
//     membarrier (query and its own process's expedited barrier), get_robust_list of itself:
//     threads. sched_getaffinity, which the C library asks of each new thread by its id, tells
//     which processors a process may use and so whether a process id is taken, nothing more.
//   clock_gettime, clock_getres, clock_nanosleep: the system's clocks and its own CPU clocks,
//     never another process's (which would time the program's work).
//   clone and clone3: refused. The threads the process decodes with are made before the
//     filter, which holds every one of them (a thread or process it could make would take the
//     user's process slots, which the system bounds per user).
//   kill, tgkill: its own process (abort, a thread's cancel).
//   prlimit64: reading its own limits, never raising them; prctl: naming its threads.
//   getpid, gettid, getppid, getuid, geteuid, getgid, getegid, getrlimit, getrusage, uname,
//   getrandom, gettimeofday, time, nanosleep, signal handling of its own, exit: nothing outside
//   it; sysinfo: the machine's memory and load, as the C library's sysconf asks.
// Descriptors are bounded by RLIMIT_NOFILE, set low before the filter (the worker's main).
#include "imaging/raw/raw_confinement.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/futex.h>
#include <linux/membarrier.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>

namespace pix {

namespace {

struct filter_free {
    void operator()(void* filter) const noexcept { seccomp_release(filter); }
};
using filter_ptr = std::unique_ptr<void, filter_free>;

// A private user, network, mount and IPC namespace; where the system refuses a user namespace
// the others alone (a privileged process needs none to make them). False where it refuses
// both.
bool enter_namespaces() noexcept {
    constexpr int others = CLONE_NEWNET | CLONE_NEWNS | CLONE_NEWIPC;
    if (::unshare(CLONE_NEWUSER | others) == 0) return true;
    return ::unshare(others) == 0;
}

// Inside the private mount namespace: an empty read-only folder becomes the root and the old
// root is let go, so no path names anything. False when it cannot be done (the root may then
// be the old one).
bool take_empty_root() noexcept {
    // Nothing mounted from here on reaches the namespace this one was copied from.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    constexpr unsigned long sealed = MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC;
    for (const char* place : {"/tmp", "/mnt", "/dev", "/proc"}) {
        if (::mount("kestrelview-raw", place, "tmpfs", sealed, "size=4k,mode=0555") != 0) continue;
        if (::chdir(place) != 0) return false;
        // The old root goes on top of the new one, and is then let go whole.
        if (::syscall(SYS_pivot_root, ".", ".") == 0) {
            if (::umount2(".", MNT_DETACH) != 0) return false;
        } else if (::chroot(".") != 0) {
            return false;
        }
        return ::chdir("/") == 0;
    }
    return false;
}

// No capability is left, in whatever user namespace the process is: a privileged worker keeps
// root's user id, never its powers.
bool drop_capabilities() noexcept {
    __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    return ::syscall(SYS_capset, &head, none) == 0;
}

#if (defined(__x86_64__) || defined(__aarch64__)) && defined(SYS_fstat)
constexpr bool can_trap_stat = true;

// A trapped call's arguments and result, in the registers of the thread it interrupted.
#if defined(__x86_64__)
constexpr int argument_registers[] = {REG_RDI, REG_RSI, REG_RDX, REG_R10};
long long& call_argument(ucontext_t& context, int n) {
    return context.uc_mcontext.gregs[argument_registers[n]];
}
long long& call_result(ucontext_t& context) {
    return context.uc_mcontext.gregs[REG_RAX];
}
#else
// The first argument's register (x0) takes the result: read the arguments first.
unsigned long long& call_argument(ucontext_t& context, int n) {
    return context.uc_mcontext.regs[n];
}
unsigned long long& call_result(ucontext_t& context) {
    return context.uc_mcontext.regs[0];
}
#endif

// A trapped newfstatat: by an empty path it is the descriptor's fstat, which names no path;
// anything else is refused.
void answer_trapped_stat(int, siginfo_t* info, void* untyped) {
    ucontext_t& context = *static_cast<ucontext_t*>(untyped);
    long result = -EPERM;
    if (info->si_syscall == SYS_newfstatat) {
        const auto fd = static_cast<int>(call_argument(context, 0));
        const auto* path = reinterpret_cast<const char*>(call_argument(context, 1));
        auto* into = reinterpret_cast<struct stat*>(call_argument(context, 2));
        const auto flags = static_cast<long>(call_argument(context, 3));
        if ((flags & AT_EMPTY_PATH) != 0 && path != nullptr && path[0] == '\0') {
            const int saved = errno;
            const long done = ::syscall(SYS_fstat, fd, into);
            result = done < 0 ? -errno : done;
            errno = saved;
        }
    }
    call_result(context) = result;
}

bool trap_stat() noexcept {
    struct sigaction action {};
    action.sa_sigaction = &answer_trapped_stat;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGSYS, &action, nullptr) == 0;
}
#else
constexpr bool can_trap_stat = false;
bool trap_stat() noexcept {
    return false;
}
#endif
// A build for an architecture that must run where namespaces are refused says so.
#if defined(KV_STAT_TRAP_REQUIRED)
static_assert(can_trap_stat, "no trap for newfstatat on this architecture");
#endif

bool allow(scmp_filter_ctx filter, int call) noexcept {
    // A call this architecture does not have is no hole.
    return call < 0 || seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0;
}

template <class... Conditions>
bool allow_when(scmp_filter_ctx filter, int call, Conditions... conditions) noexcept {
    return call < 0 || seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, sizeof...(conditions),
                                        conditions...) == 0;
}

// One rule per value `argument` may take, after `mask` (all of it unless told).
template <std::size_t N>
bool allow_values(scmp_filter_ctx filter, int call, unsigned argument,
                  const scmp_datum_t (&values)[N], scmp_datum_t mask = ~scmp_datum_t{0}) noexcept {
    for (const scmp_datum_t value : values) {
        const scmp_arg_cmp is{argument, SCMP_CMP_MASKED_EQ, mask, value};
        if (!allow_when(filter, call, is)) return false;
    }
    return true;
}

bool build_filter(scmp_filter_ctx filter, int answer_file, bool empty_root, bool trapped) noexcept {
    static constexpr int plain[] = {
        SCMP_SYS(read),
        SCMP_SYS(readv),
        SCMP_SYS(pread64),
        SCMP_SYS(preadv),
        SCMP_SYS(lseek),
        SCMP_SYS(write),
        SCMP_SYS(writev),
        SCMP_SYS(fstat),
        SCMP_SYS(dup),
        SCMP_SYS(recvmsg),
        SCMP_SYS(recvfrom),
        SCMP_SYS(sendmsg),
        SCMP_SYS(sendto),
        SCMP_SYS(poll),
        SCMP_SYS(ppoll),
        SCMP_SYS(pipe),
        SCMP_SYS(pipe2),
        SCMP_SYS(munmap),
        SCMP_SYS(mremap),
        SCMP_SYS(mprotect),
        SCMP_SYS(mincore),
        SCMP_SYS(brk),
        SCMP_SYS(set_robust_list),
        SCMP_SYS(rseq),
        SCMP_SYS(set_tid_address),
        SCMP_SYS(sched_yield),
        SCMP_SYS(sched_getaffinity),
        SCMP_SYS(getpid),
        SCMP_SYS(gettid),
        SCMP_SYS(getppid),
        SCMP_SYS(getuid),
        SCMP_SYS(geteuid),
        SCMP_SYS(getgid),
        SCMP_SYS(getegid),
        SCMP_SYS(getrlimit),
        SCMP_SYS(getrusage),
        SCMP_SYS(sysinfo),
        SCMP_SYS(uname),
        SCMP_SYS(getrandom),
        SCMP_SYS(gettimeofday),
        SCMP_SYS(time),
        SCMP_SYS(nanosleep),
        SCMP_SYS(rt_sigaction),
        SCMP_SYS(rt_sigprocmask),
        SCMP_SYS(rt_sigreturn),
        SCMP_SYS(sigaltstack),
        SCMP_SYS(restart_syscall),
        SCMP_SYS(exit),
        SCMP_SYS(exit_group),
    };
    for (const int call : plain)
        if (!allow(filter, call)) return false;

    static constexpr scmp_datum_t fcntl_commands[] = {F_GETFD, F_SETFD, F_GETFL, F_DUPFD,
                                                      F_DUPFD_CLOEXEC};
    static constexpr scmp_datum_t advice[] = {
        MADV_NORMAL, MADV_RANDOM,   MADV_SEQUENTIAL, MADV_WILLNEED, MADV_DONTNEED,
        MADV_FREE,   MADV_HUGEPAGE, MADV_NOHUGEPAGE, MADV_DONTDUMP, MADV_DODUMP,
    };
    static constexpr scmp_datum_t barriers[] = {MEMBARRIER_CMD_QUERY,
                                                MEMBARRIER_CMD_PRIVATE_EXPEDITED,
                                                MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED};
    // The futex operations of plain locks and condition variables, private or shared, by
    // either clock; never the priority-inheriting ones, which name another thread (any
    // process's) as a lock's owner.
    static constexpr scmp_datum_t futex_operations[] = {
        FUTEX_WAIT,    FUTEX_WAKE,        FUTEX_REQUEUE,     FUTEX_CMP_REQUEUE,
        FUTEX_WAKE_OP, FUTEX_WAIT_BITSET, FUTEX_WAKE_BITSET,
    };
    constexpr scmp_datum_t futex_command =
        ~static_cast<scmp_datum_t>(FUTEX_PRIVATE_FLAG | FUTEX_CLOCK_REALTIME);
    // The status flags a process may change on its own descriptors: blocking or not. Never
    // O_ASYNC (a signal sent for it), O_DIRECT or O_APPEND (which the program's own
    // descriptor of the photo, sharing the open file, would meet); the access mode and the
    // kernel's O_LARGEFILE, which F_GETFL gives back, are ignored by F_SETFL.
    constexpr scmp_datum_t kernel_largefile = 0100000;
    constexpr scmp_datum_t settable_flags =
        ~static_cast<scmp_datum_t>(O_NONBLOCK | O_ACCMODE | kernel_largefile);
    const auto self = static_cast<scmp_datum_t>(::getpid());
    const auto answers = static_cast<scmp_datum_t>(answer_file);
    // A close below the answer file's number, the highest the process may hold: never of it,
    // nor of a number the kernel would take as it from its low 32 bits alone.
    if (!allow_when(filter, SCMP_SYS(close), SCMP_A0(SCMP_CMP_LT, answers)) ||
        !allow_when(filter, SCMP_SYS(mmap),
                    SCMP_A3(SCMP_CMP_MASKED_EQ, MAP_ANONYMOUS, MAP_ANONYMOUS)) ||
        !allow_when(filter, SCMP_SYS(mmap), SCMP_A4(SCMP_CMP_EQ, answers)))
        return false;
    if (!allow_values(filter, SCMP_SYS(fcntl), 1, fcntl_commands) ||
        !allow_when(filter, SCMP_SYS(fcntl), SCMP_A1(SCMP_CMP_EQ, F_SETFL),
                    SCMP_A2(SCMP_CMP_MASKED_EQ, settable_flags, 0)) ||
        !allow_when(filter, SCMP_SYS(ftruncate), SCMP_A0(SCMP_CMP_EQ, answers)) ||
        !allow_values(filter, SCMP_SYS(madvise), 2, advice) ||
        !allow_values(filter, SCMP_SYS(futex), 1, futex_operations, futex_command) ||
        // Its own clocks and the system's; never another process's CPU clock (a negative id
        // made from its pid), which would time the program's work.
        !allow_when(filter, SCMP_SYS(clock_gettime), SCMP_A0(SCMP_CMP_LE, CLOCK_TAI)) ||
        !allow_when(filter, SCMP_SYS(clock_getres), SCMP_A0(SCMP_CMP_LE, CLOCK_TAI)) ||
        !allow_when(filter, SCMP_SYS(clock_nanosleep), SCMP_A0(SCMP_CMP_LE, CLOCK_TAI)) ||
        !allow_values(filter, SCMP_SYS(membarrier), 0, barriers) ||
        !allow_when(filter, SCMP_SYS(get_robust_list), SCMP_A0(SCMP_CMP_EQ, 0)) ||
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

    if (empty_root) {
        // Looking at a descriptor by an empty path (the C library's fstat); a path it may
        // still give names nothing.
        if (!allow_when(filter, SCMP_SYS(newfstatat),
                        SCMP_A3(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH)) ||
            !allow_when(filter, SCMP_SYS(statx),
                        SCMP_A2(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH)))
            return false;
    } else {
        // The path lies in memory no filter can read: the call is trapped and answered as
        // the descriptor's fstat (where the architecture has the trap; refused elsewhere);
        // statx is said to be missing, so callers use the other.
        if ((trapped && seccomp_rule_add(filter, SCMP_ACT_TRAP, SCMP_SYS(newfstatat), 0) != 0) ||
            seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(statx), 0) != 0)
            return false;
    }
    // No thread or process is made from here on; clone3 is said to be missing, as the C
    // library expects of a system that refuses it, and clone is refused.
    return seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;
}

}  // namespace

int raw_answer_descriptor() noexcept {
    rlimit descriptors{};
    if (::getrlimit(RLIMIT_NOFILE, &descriptors) != 0 || descriptors.rlim_cur == 0 ||
        descriptors.rlim_cur > static_cast<rlim_t>(INT_MAX))
        return -1;
    return static_cast<int>(descriptors.rlim_cur - 1);
}

raw_confinement confine_raw_worker(int answer_file, raw_confinement_mode mode,
                                   void (*make_threads)() noexcept) noexcept {
    raw_confinement done;
    if (answer_file < 0 || answer_file != raw_answer_descriptor()) return done;
    if (mode == raw_confinement_mode::whole) {
        done.namespaces = enter_namespaces();
        done.empty_root = done.namespaces && take_empty_root();
    }
    // Without an empty root, a look at a descriptor is trapped where the architecture allows;
    // elsewhere it is refused.
    const bool trapped =
        !done.empty_root && can_trap_stat && mode != raw_confinement_mode::filter_only_no_trap;
    if (trapped && !trap_stat()) return done;
    if (!drop_capabilities()) return done;
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return done;
    filter_ptr filter(seccomp_init(SCMP_ACT_ERRNO(EPERM)));
    // The filter goes onto every thread of the process at once (or onto none).
    if (!filter || !build_filter(filter.get(), answer_file, done.empty_root, trapped) ||
        seccomp_attr_set(filter.get(), SCMP_FLTATR_CTL_TSYNC, 1) != 0)
        return done;
    if (make_threads != nullptr) make_threads();
    done.filtered = seccomp_load(filter.get()) == 0;
    return done;
}

}  // namespace pix
