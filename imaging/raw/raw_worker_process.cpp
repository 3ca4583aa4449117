// Starting one raw worker (posix_spawn of a small program of ours, so each worker begins with
// an address space of its own, free of the program's threads, locks, secrets and environment,
// and a worker can be replaced from any thread at any time), its greeting and its end.
#include "imaging/raw/raw_worker_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/log.h"
#include "imaging/raw/raw_worker_protocol.h"
#include "imaging/raw/raw_worker_socket.h"

namespace pix {

namespace {

constexpr int worker_socket = 3;  // where the worker finds its end of the pair
// How long an end waits for a killed worker before a thread of its own reaps it: a process
// stuck in the kernel (a read of a disk that does not answer) dies only when the read ends.
constexpr std::chrono::milliseconds killed_grace{500};

// The descriptor moved above the standard streams and the worker's socket, so that the
// child's dup2 onto those numbers never meets it (dup2 onto itself would keep close-on-exec).
bool above_the_worker_numbers(osb::unique_fd& fd) {
    if (fd.get() > worker_socket) return true;
    fd = osb::unique_fd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, worker_socket + 1));
    return static_cast<bool>(fd);
}

// Waits up to `grace` for the process behind `pidfd` to end; true once it has.
bool ended_within(int pidfd, std::chrono::milliseconds grace) {
    if (pidfd < 0) return false;
    pollfd p{pidfd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, static_cast<int>(grace.count()));
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// What each descriptor a process holds leads to, as its /proc/PID/fd folder kept open names it
// (listed anew from its start; the kernel's text, read without a look at the file itself): a
// path, or a pipe's or a socket's inode. A descriptor closed as it is listed is left out; one
// whose link cannot be read is named by nothing (""). Nothing when the folder cannot be read.
std::optional<std::vector<std::string>> descriptors_listed(DIR* folder) {
    if (folder == nullptr) return std::nullopt;
    ::rewinddir(folder);
    std::vector<std::string> files;
    char target[PATH_MAX + 1];
    errno = 0;
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] == '.') continue;
        const ssize_t n = ::readlinkat(::dirfd(folder), entry->d_name, target, sizeof target);
        if (n < 0 && errno == ENOENT) {
            errno = 0;
            continue;
        }
        files.emplace_back(target, n > 0 ? static_cast<std::size_t>(n) : 0);
        errno = 0;
    }
    if (errno != 0) return std::nullopt;
    std::sort(files.begin(), files.end());
    return files;
}

// Whether a descriptor is a memory file (the only kind that takes seals): reading it can
// neither block nor reach a disk.
bool is_memory_file(int fd) {
    struct stat st {};
    return ::fcntl(fd, F_GET_SEALS) >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// The processors this process may run on: as many threads as a worker's LibRaw team has.
int usable_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// The worker's environment: the bound of its LibRaw team (whose threads it makes before its
// filter, and none after), the team's threads sleeping as soon as they have no work (spinning
// for more, they would take a processor from the program and the other workers for
// milliseconds after each start and each decode) and, where the build checks itself with
// sanitizers, their settings (how a fault ends the process); nothing else.
std::vector<std::string> worker_environment() {
    std::vector<std::string> kept;
    kept.push_back("OMP_THREAD_LIMIT=" + std::to_string(usable_processors()));
    kept.push_back("OMP_WAIT_POLICY=passive");
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) kept.push_back(std::string(name) + "=" + value);
#endif
    return kept;
}

}  // namespace

std::unique_ptr<raw_worker_process> raw_worker_process::start(const std::string& program,
                                                              std::uint32_t rest_ms,
                                                              std::uint64_t most_answer_bytes) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return nullptr;
    osb::unique_fd ours(pair[0]);
    osb::unique_fd theirs(pair[1]);
    int output_pipe[2];
    if (::pipe2(output_pipe, O_CLOEXEC) != 0) return nullptr;
    osb::unique_fd output(output_pipe[0]);
    osb::unique_fd output_end(output_pipe[1]);
    if (!above_the_worker_numbers(theirs) || !above_the_worker_numbers(output_end) ||
        ::fcntl(output.get(), F_SETFL, O_NONBLOCK) != 0)
        return nullptr;
    const std::string threshold = std::to_string(static_cast<int>(osb::log_threshold()));
    const std::string rest = std::to_string(rest_ms);
    const std::string answer_bytes = std::to_string(most_answer_bytes);
    const char* argv[] = {program.c_str(), threshold.c_str(), rest.c_str(), answer_bytes.c_str(),
                          nullptr};
    const std::vector<std::string> environment = worker_environment();
    std::vector<const char*> envp;
    for (const std::string& e : environment) envp.push_back(e.c_str());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), worker_socket);
    // Standard streams of its own: nothing to read, and a pipe this program reads into its log.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output_end.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output_end.get(), STDERR_FILENO);
    // The server's threads keep SIGINT and SIGTERM blocked for its signal thread.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int rc =
        ::posix_spawn(&pid, program.c_str(), &actions, &attributes, const_cast<char* const*>(argv),
                      const_cast<char* const*>(envp.data()));
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        osb::logf(osb::log_level::error, "imaging", "The raw decoder %s cannot be started: %s",
                  program.c_str(), std::strerror(rc));
        return nullptr;
    }
    return std::unique_ptr<raw_worker_process>(
        new raw_worker_process(pid, std::move(ours), std::move(output), program));
}

raw_worker_process::greeting raw_worker_process::await_greeting(int stop_event,
                                                                std::chrono::milliseconds bound) {
    if (greeted_) return greeting::ready;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p[2] = {{socket_.get(), POLLIN, 0}, {stop_event, POLLIN, 0}};
        const int ready = ::poll(p, stop_event >= 0 ? 2 : 1,
                                 static_cast<int>(std::max<std::int64_t>(0, left.count())));
        if (ready < 0 && errno == EINTR) continue;
        if (ready > 0 && stop_event >= 0 && (p[1].revents & POLLIN) != 0) return greeting::stopped;
        if (ready <= 0) break;
        char buffer[64] = {};
        raw_packet packet = receive_raw_packet(socket_.get(), buffer);
        raw_ready hello;
        if (packet.bytes != static_cast<ssize_t>(sizeof hello) || !packet.fd ||
            packet.other_descriptors != 0 || !is_memory_file(packet.fd.get()))
            break;
        std::memcpy(&hello, buffer, sizeof hello);
        if (hello.kind != raw_message::ready || hello.version != raw_worker_protocol_version) {
            osb::logf(osb::log_level::error, "imaging", "The raw decoder %s is of another version",
                      program_.c_str());
            return greeting::failed;
        }
        answers_ = std::move(packet.fd);
        greeted_ = true;
        look_in_proc();
        return greeting::ready;
    }
    osb::logf(osb::log_level::error, "imaging", "The raw decoder %s did not start",
              program_.c_str());
    return greeting::failed;
}

void raw_worker_process::look_in_proc() {
    // The process is this one's child, not yet reaped: its number is not another's.
    const std::string folder = "/proc/" + std::to_string(pid_) + "/fd";
    descriptor_listing_.reset(::opendir(folder.c_str()));
    own_descriptors_ = descriptors_listed(descriptor_listing_.get());
}

bool raw_worker_process::holds_more_than_its_own() {
    if (pid_ <= 0 || !own_descriptors_) return false;
    const std::optional<std::vector<std::string>> now =
        descriptors_listed(descriptor_listing_.get());
    if (!now) return false;
    // No more than it had, and each one of its own: a photo's duplicate put where it closed
    // one of its own (its standard input, say) is no file of its own. (Only the number counts
    // where the links of its own could not be read; "" comes first in order.)
    const bool named = own_descriptors_->empty() || !own_descriptors_->front().empty();
    if (now->size() > own_descriptors_->size()) return true;
    return named && std::any_of(now->begin(), now->end(), [&](const std::string& file) {
               return file.empty() ||
                      !std::binary_search(own_descriptors_->begin(), own_descriptors_->end(), file);
           });
}

std::optional<std::uint64_t> raw_worker_process::answer_bytes() const {
    struct stat file {};
    if (!answers_ || ::fstat(answers_.get(), &file) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(file.st_size);
}

std::optional<std::chrono::nanoseconds> raw_worker_process::cpu_time() const {
    clockid_t clock{};
    timespec used{};
    if (pid_ <= 0 || ::clock_getcpuclockid(pid_, &clock) != 0 || ::clock_gettime(clock, &used) != 0)
        return std::nullopt;
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

bool raw_worker_process::asleep(const std::optional<open_file_place>& photo) const {
    if (pid_ <= 0) return false;
    std::error_code error;
    std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid_) + "/task", error);
    if (error) return false;
    int threads = 0;
    for (const auto& task : tasks) {
        char text[512];
        const osb::unique_fd stat(::open((task.path() / "stat").c_str(), O_RDONLY | O_CLOEXEC));
        const ssize_t n = stat ? ::read(stat.get(), text, sizeof text) : -1;
        if (n <= 0) continue;  // a thread that has ended meanwhile
        // "pid (name) S ...": the name may hold anything, the state follows its last ')'.
        const std::string_view line(text, static_cast<std::size_t>(n));
        const std::size_t end = line.rfind(')');
        if (end == std::string_view::npos || end + 2 >= line.size()) return false;
        const char state = line[end + 2];
        if (state == 'R' || state == 'D') return false;
        // In a read of its photo it waits on the volume (a thread whose system call cannot be
        // read may be: a slow volume's wait is never taken for a sleep).
        const std::string name = task.path().filename().string();
        pid_t tid = 0;
        if (photo &&
            std::from_chars(name.data(), name.data() + name.size(), tid).ec == std::errc() &&
            thread_waits_in(pid_, tid, *photo) != thread_wait::elsewhere)
            return false;
        ++threads;
    }
    return threads > 0;
}

void raw_worker_process::forward_output(bool job_done) {
    said_.drain(output_.get());
    if (job_done) said_.finish_job();
}

namespace {
std::atomic<std::size_t> pending_ends{0};
}  // namespace

std::size_t raw_worker_process::ends_pending() {
    return pending_ends.load();
}

void raw_worker_process::kill_now() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
}

int raw_worker_process::end(bool forward_output_left) {
    let_answers_go();
    if (pid_ <= 0) return status_;
    const osb::unique_fd ending(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
    ::kill(pid_, SIGKILL);
    int status = SIGKILL;  // a wait status: killed
    if (!ending || ended_within(ending.get(), killed_grace)) {
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    } else {
        ++pending_ends;
        try {
            std::thread([pid = pid_] {
                int ignored = 0;
                while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
                }
                --pending_ends;
            }).detach();
        } catch (const std::system_error&) {
            --pending_ends;  // no thread: reaped here after all
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    pid_ = -1;
    status_ = status;
    descriptor_listing_.reset();
    if (forward_output_left) forward_output(true);  // what it wrote before it went (a report)
    return status;
}

int raw_worker_process::reap(std::chrono::milliseconds grace) {
    if (pid_ <= 0) return status_;
    const osb::unique_fd ending(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
    (void)ended_within(ending.get(), grace);
    return end();  // a process that has ended is only reaped
}

std::string raw_worker_ending(int status) {
    if (WIFSIGNALED(status)) {
        const char* name = ::sigabbrev_np(WTERMSIG(status));
        return std::string("the raw decoder ended by SIG") + (name ? name : "?");
    }
    if (WIFEXITED(status))
        return "the raw decoder ended with status " + std::to_string(WEXITSTATUS(status));
    return "the raw decoder ended";
}

}  // namespace pix
