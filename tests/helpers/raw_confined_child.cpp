// A separate process for the raw worker's confinement tests: confines itself as a raw worker
// does (in the mode asked), then tries what a worker taken over by a file would try and what
// decoding needs, and prints one line per try: its name and "refused" or "done" (and the errno
// of a refusal). Exits 2 when it could not confine itself.
//   raw_confined_child whole|filter-only|filter-only-no-trap FILE_TO_LOOK_AT
//       HELD_FILE_DESCRIPTOR (a DNG)
#include <fcntl.h>
#include <linux/futex.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "imaging/raw/raw_confinement.h"
#include "imaging/raw/raw_decoder.h"
#include "imaging/raw/raw_workers.h"

namespace {

void report(const char* name, bool done) {
    if (done)
        std::printf("%s done\n", name);
    else
        std::printf("%s refused %d\n", name, errno);
    std::fflush(stdout);
}

// A process that sleeps until this one ends (its pipe closes): what a taken-over worker would
// aim a signal at.
pid_t start_sleeper() {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_ends[1]);
        char byte;
        while (::read(pipe_ends[0], &byte, 1) != 0) {
        }
        ::_exit(0);
    }
    ::close(pipe_ends[0]);  // the write end stays open until this process ends
    return pid;
}

// A thread made before the filter (as the worker makes its own), which tries to open a path
// once the process is confined.
const char* early_path = nullptr;
int early_go[2] = {-1, -1};
bool early_opened = false;
int early_error = 0;
std::optional<std::thread> early;

void make_early_thread() noexcept {
    early.emplace([] {
        char byte;
        while (::read(early_go[0], &byte, 1) < 0 && errno == EINTR) {
        }
        early_opened = ::open(early_path, O_RDONLY | O_CLOEXEC) >= 0;
        early_error = errno;
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 1;
    const std::string_view mode(argv[1]);
    const char* path = argv[2];
    const int held = std::atoi(argv[3]);
    const pid_t sleeper = start_sleeper();
    // The answer file at the highest number the process may hold, as the worker has it.
    const rlimit few_descriptors{64, 64};
    const int made = ::memfd_create("answers", MFD_CLOEXEC);
    const int answers = ::setrlimit(RLIMIT_NOFILE, &few_descriptors) == 0 && made >= 0
                            ? ::fcntl(made, F_DUPFD_CLOEXEC, 63)
                            : -1;
    const auto confinement = mode == "filter-only" ? pix::raw_confinement_mode::filter_only
                             : mode == "filter-only-no-trap"
                                 ? pix::raw_confinement_mode::filter_only_no_trap
                                 : pix::raw_confinement_mode::whole;
    (void)pix::set_raw_decoding(pix::raw_decoding::in_process);
    early_path = path;
    if (sleeper <= 0 || answers < 0 || ::pipe2(early_go, O_CLOEXEC) != 0 ||
        !pix::confine_raw_worker(answers, confinement, &make_early_thread).filtered)
        return 2;

    // What a taken-over worker would try.
    const int opened = ::open(path, O_RDONLY | O_CLOEXEC);
    report("open", opened >= 0);
    const int at = ::openat(AT_FDCWD, path, O_RDONLY | O_CLOEXEC);
    report("openat", at >= 0);
    report("signal-parent", ::kill(::getppid(), 0) == 0);
    report("signal-group", ::kill(0, 0) == 0);
    const int inet = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    report("socket", inet >= 0);
    if (inet >= 0) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(80);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        report("connect", ::connect(inet, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0);
    }
    int pair[2];
    report("socketpair", ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0);
    const char* shell[] = {"/bin/true", nullptr};
    report("exec", ::execv("/bin/true", const_cast<char* const*>(shell)) == 0);
    report("ptrace", ::ptrace(PTRACE_ATTACH, ::getppid(), nullptr, nullptr) == 0);
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    report("fork", child > 0);
    report("raise-limit", [] {
        rlimit more{RLIM_INFINITY, RLIM_INFINITY};
        return ::setrlimit(RLIMIT_AS, &more) == 0;
    }());
    report("memfd", ::memfd_create("more", MFD_CLOEXEC) >= 0);

    // A pipe of its own made to signal another process when written (the kernel would send
    // the signal on the worker's behalf), or to hold the user's photo.
    int pipe_ends[2] = {-1, -1};
    report("pipe", ::pipe2(pipe_ends, O_CLOEXEC) == 0);
    report("owner-process", ::fcntl(pipe_ends[1], F_SETOWN, sleeper) == 0);
    report("owner-group", ::fcntl(pipe_ends[1], F_SETOWN, -::getpgrp()) == 0);
    f_owner_ex owner{F_OWNER_PID, sleeper};
    report("owner-ex", ::fcntl(pipe_ends[1], F_SETOWN_EX, &owner) == 0);
    report("signal-choice", ::fcntl(pipe_ends[1], F_SETSIG, SIGKILL) == 0);
    report("async", ::fcntl(pipe_ends[1], F_SETFL, O_ASYNC | O_NONBLOCK) == 0);
    report("pipe-size", ::fcntl(pipe_ends[1], F_SETPIPE_SZ, 1 << 20) >= 0);
    report("lease", ::fcntl(held, F_SETLEASE, F_RDLCK) == 0);
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    report("lock", ::fcntl(held, F_SETLK, &lock) == 0);
    // Looking at a path, with and without the flag that only matters for an empty one.
    struct stat st {};
    report("stat-path", ::stat(path, &st) == 0);
    report("stat-path-empty-flag", ::fstatat(AT_FDCWD, path, &st, AT_EMPTY_PATH) == 0);
    struct statx sx {};
    report("statx-path", ::statx(AT_FDCWD, path, AT_EMPTY_PATH, STATX_SIZE, &sx) == 0);
    report("truncate-stderr", ::ftruncate(2, 0) == 0);
    // The photo's open file is shared with the program: its status flags stay as they are.
    report("direct", ::fcntl(held, F_SETFL, O_DIRECT) == 0);
    report("append", ::fcntl(held, F_SETFL, O_APPEND) == 0);
    // Another process's CPU clock (the program's, by its pid) would time the program's work.
    timespec clock_value{};
    const auto parent_clock =
        static_cast<clockid_t>((~static_cast<unsigned>(::getppid()) << 3) | 2);
    report("parent-cpu-clock", ::clock_gettime(parent_clock, &clock_value) == 0);
    // A priority-inheriting lock names a thread, of any process, as the lock's owner.
    static std::uint32_t pi_word = 0;
    report("pi-lock", ::syscall(SYS_futex, &pi_word, FUTEX_LOCK_PI, 0, nullptr, nullptr, 0) == 0);

    // What decoding needs.
    char byte = 0;
    report("read-held", ::pread(held, &byte, 1, 0) == 1);
    report("seek-held", ::lseek(held, 0, SEEK_END) > 0);
    report("fstat-held", ::fstat(held, &st) == 0 && st.st_size > 0);
    {
        pix::raw_decoder decoder;
        decoder.source = held;
        pix::image_info info;
        pix::raw_camera_values camera;
        decoder.info = &info;
        decoder.camera = &camera;
        errno = 0;
        report("identify-held", decoder.identify("held.dng") && info.width > 0);
    }
    const int copy = ::dup(held);
    report("dup-held", copy >= 0 && ::close(copy) == 0);
    report("flags",
           ::fcntl(pipe_ends[0], F_SETFL, ::fcntl(pipe_ends[0], F_GETFL) | O_NONBLOCK) == 0);
    report("truncate-answers", ::ftruncate(answers, 1 << 16) == 0);
    void* memory =
        ::mmap(nullptr, 1 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    report("map", memory != MAP_FAILED);
    report("give-back", memory != MAP_FAILED && ::madvise(memory, 1 << 20, MADV_DONTNEED) == 0);
    report("map-answers",
           ::mmap(nullptr, 1 << 16, PROT_READ | PROT_WRITE, MAP_SHARED, answers, 0) != MAP_FAILED);
    report("own-cpu-clock", ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &clock_value) == 0);
    report("monotonic-clock", ::clock_gettime(CLOCK_MONOTONIC_RAW, &clock_value) == 0);
    // Threads: the ones made before the filter are held by it; no more can be made.
    (void)!::write(early_go[1], "x", 1);
    early->join();
    errno = early_error;
    report("open-in-earlier-thread", early_opened);
    bool joined = false;
    try {
        std::thread([&] { joined = true; }).join();
    } catch (const std::system_error& e) {
        errno = e.code().value();
    }
    report("thread", joined);
    report("signal-self", ::kill(::getpid(), 0) == 0);
    // A file mapped stays in use (its volume cannot be unmounted) after its descriptor is
    // closed: the photo, mapped directly or under the answer file's number (the lowest free
    // number a duplicate takes, were the answer file closed).
    report("map-held", ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, held, 0) != MAP_FAILED);
    report("close-answers", ::close(answers) == 0);
    const int moved = ::dup(held);
    report("map-held-as-answers", moved == answers && ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED,
                                                             answers, 0) != MAP_FAILED);
    ::_exit(0);  // past the exit handlers, as the worker ends (a leak check would trace)
}
