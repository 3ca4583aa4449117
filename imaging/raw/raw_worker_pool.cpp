// The pool of raw workers: starting them (posix_spawn of a small program of ours, so each
// worker begins with an address space of its own, free of the server's threads, locks and
// secrets, and a worker can be replaced from any thread at any time), handing them jobs,
// bounding each job's time, ending a worker that faults, and remembering the files that did it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/posix_file.h"
#include "imaging/raw/raw_workers.h"
#include "imaging/raw/raw_decoder.h"

extern char** environ;

namespace pix {

namespace {

using steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::atomic<raw_decoding> place{raw_decoding::in_workers};

constexpr milliseconds start_bound{15000};  // loading the program, also under a sanitizer
constexpr std::size_t most_idle = 4;
constexpr std::size_t most_remembered = 4096;
constexpr int worker_socket = 3;  // where the worker finds its end of the pair

// The worker program: installed beside the server when the program runs installed, else the
// one of the build.
std::string worker_program() {
    char own[4096];
    const ssize_t n = ::readlink("/proc/self/exe", own, sizeof own - 1);
    const std::string self = n > 0 ? std::string(own, static_cast<std::size_t>(n)) : std::string();
    const std::string installed_bin = KV_INSTALLED_BINDIR "/";
    if (self.rfind(installed_bin, 0) == 0) return KV_RAW_WORKER_INSTALLED;
    return KV_RAW_WORKER_BUILT;
}

void log_cannot_decode(const std::string& path, const char* why) {
    osb::logf(osb::log_level::warning, "imaging", "Cannot decode file %s: %s", path.c_str(), why);
}

// One worker process, the program's end of its socket and the worker's answer file.
class worker {
  public:
    worker(pid_t pid, osb::unique_fd socket) : pid_(pid), socket_(std::move(socket)) {}
    worker(const worker&) = delete;
    worker& operator=(const worker&) = delete;
    ~worker() { end(); }
    int socket() const { return socket_.get(); }
    int answers() const { return answers_.get(); }
    void set_answers(osb::unique_fd answers) { answers_ = std::move(answers); }
    // Kills the process (if still there) and reaps it; answers how it ended.
    int end() {
        if (pid_ <= 0) return status_;
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        status_ = status;
        return status;
    }
    // Reaps a process that ended by itself (its socket closed); how it ended.
    int reap() { return end(); }

  private:
    pid_t pid_;
    osb::unique_fd socket_;
    osb::unique_fd answers_;
    int status_ = 0;
};

// Whether a descriptor is a memory file (the only kind that takes seals): reading it can
// neither block nor reach a disk.
bool is_memory_file(int fd) {
    struct stat st {};
    return ::fcntl(fd, F_GET_SEALS) >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// A file's identity and version: a file that ended a worker is not tried again until it
// changes.
struct file_stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified_ns = 0;
    bool operator==(const file_stamp&) const = default;
};

std::optional<file_stamp> stamp_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return file_stamp{st.st_dev, st.st_ino, st.st_size,
                      std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
}

// Receives one message (and at most one descriptor) into `buffer`; its length, 0 when the
// worker's end is closed, -1 on an error. A descriptor that came along goes to `fd`.
ssize_t receive(int socket, char* buffer, std::size_t capacity, osb::unique_fd& fd) {
    iovec io{buffer, capacity};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    do {
        n = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS &&
            c->cmsg_len >= CMSG_LEN(sizeof(int))) {
            int received = -1;
            std::memcpy(&received, CMSG_DATA(c), sizeof received);
            fd = osb::unique_fd(received);
        }
    }
    if (n > 0 && (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) return -1;
    return n;
}

// Why a worker's process ended, for the log.
std::string ending_of(int status) {
    if (WIFSIGNALED(status)) {
        const char* name = ::sigabbrev_np(WTERMSIG(status));
        return std::string("the raw decoder ended by SIG") + (name ? name : "?");
    }
    if (WIFEXITED(status))
        return "the raw decoder ended with status " + std::to_string(WEXITSTATUS(status));
    return "the raw decoder ended";
}

class pool {
  public:
    pool() : stop_event_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~pool() = default;  // idle workers are killed and reaped with their objects

    void start() {
        {
            std::lock_guard lock(mutex_);
            if (stopped_ || !idle_.empty()) return;
        }
        std::unique_ptr<worker> w = spawn();
        if (w) give_back(std::move(w));
    }

    void stop() {
        std::vector<std::unique_ptr<worker>> ending;
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
            ending.swap(idle_);
        }
        const std::uint64_t one = 1;
        if (stop_event_) (void)!::write(stop_event_.get(), &one, sizeof one);
        ending.clear();
    }

    std::optional<raw_job_answer> run(const raw_job_request& request, const std::string& path) {
        if (path.size() > raw_worker_longest_path) {
            log_cannot_decode(path, "the path is too long");
            return std::nullopt;
        }
        const std::optional<file_stamp> stamp = stamp_of(path);
        {
            std::lock_guard lock(mutex_);
            if (stopped_) {
                log_cannot_decode(path, "the raw decoder is stopped");
                return std::nullopt;
            }
            const auto known = remembered_.find(path);
            if (known != remembered_.end()) {
                if (stamp && known->second == *stamp) {
                    log_cannot_decode(path, "it ended the raw decoder before");
                    return std::nullopt;
                }
                remembered_.erase(known);
            }
        }
        // An idle worker may have gone meanwhile: its socket then refuses the job, and a new
        // one takes it.
        for (int attempt = 0; attempt < 2; ++attempt) {
            std::unique_ptr<worker> w = take();
            if (!w) {
                log_cannot_decode(path, "no raw decoder could be started");
                return std::nullopt;
            }
            if (!send_job(*w, request, path)) continue;
            return await(std::move(w), request, path, stamp);
        }
        log_cannot_decode(path, "the raw decoder does not take jobs");
        return std::nullopt;
    }

  private:
    std::unique_ptr<worker> take() {
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return nullptr;
            if (!idle_.empty()) {
                std::unique_ptr<worker> w = std::move(idle_.back());
                idle_.pop_back();
                return w;
            }
        }
        return spawn();
    }

    void give_back(std::unique_ptr<worker> w) {
        std::lock_guard lock(mutex_);
        if (!stopped_ && idle_.size() < most_idle) idle_.push_back(std::move(w));
        // otherwise it is ended as it goes
    }

    std::unique_ptr<worker> spawn() {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return nullptr;
        osb::unique_fd ours(pair[0]);
        osb::unique_fd theirs(pair[1]);
        if (theirs.get() == worker_socket) {  // dup2 onto itself would keep close-on-exec
            theirs = osb::unique_fd(::fcntl(pair[1], F_DUPFD_CLOEXEC, worker_socket + 1));
            if (!theirs) return nullptr;
        }
        const std::string program = worker_program();
        const std::string threshold = std::to_string(static_cast<int>(osb::log_threshold()));
        const char* argv[] = {program.c_str(), threshold.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_adddup2(&actions, theirs.get(), worker_socket);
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
        const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes,
                                     const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (rc != 0) {
            osb::logf(osb::log_level::error, "imaging", "The raw decoder %s cannot be started: %s",
                      program.c_str(), std::strerror(rc));
            return nullptr;
        }
        theirs = osb::unique_fd();
        auto w = std::make_unique<worker>(pid, std::move(ours));
        // Its greeting says it runs and speaks this version.
        pollfd p{w->socket(), POLLIN, 0};
        int ready = 0;
        do {
            ready = ::poll(&p, 1, static_cast<int>(start_bound.count()));
        } while (ready < 0 && errno == EINTR);
        char buffer[64];
        osb::unique_fd answers;
        raw_ready hello;
        if (ready <= 0 || receive(w->socket(), buffer, sizeof buffer, answers) !=
                              static_cast<ssize_t>(sizeof hello) ||
            !answers || !is_memory_file(answers.get())) {
            osb::logf(osb::log_level::error, "imaging", "The raw decoder %s did not start",
                      program.c_str());
            return nullptr;
        }
        std::memcpy(&hello, buffer, sizeof hello);
        if (hello.kind != raw_message::ready || hello.version != raw_worker_protocol_version) {
            osb::logf(osb::log_level::error, "imaging",
                      "The raw decoder %s is of another version", program.c_str());
            return nullptr;
        }
        w->set_answers(std::move(answers));
        return w;
    }

    static bool send_job(worker& w, const raw_job_request& request, const std::string& path) {
        raw_job_request head = request;
        head.path_bytes = static_cast<std::uint32_t>(path.size());
        iovec io[2] = {{&head, sizeof head}, {const_cast<char*>(path.data()), path.size()}};
        msghdr message{};
        message.msg_iov = io;
        message.msg_iovlen = 2;
        ssize_t n;
        do {
            n = ::sendmsg(w.socket(), &message, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n == static_cast<ssize_t>(sizeof head + path.size());
    }

    // The job's end: the worker's answer, or the worker ended for going past its bound, for
    // dying, or for the program's quit.
    std::optional<raw_job_answer> await(std::unique_ptr<worker> w, const raw_job_request& request,
                                        const std::string& path,
                                        const std::optional<file_stamp>& stamp) {
        const raw_job_bounds bounds;
        auto deadline = steady::now() + milliseconds(bounds.open_ms);
        std::uint32_t bound_ms = bounds.open_ms;
        std::vector<char> buffer(raw_worker_longest_message);
        for (;;) {
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - steady::now());
            pollfd p[2] = {{w->socket(), POLLIN, 0}, {stop_event_.get(), POLLIN, 0}};
            const int ready = ::poll(p, stop_event_ ? 2 : 1,
                                     static_cast<int>(std::max<std::int64_t>(0, left.count())));
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return fault(std::move(w), path, stamp, "the raw decoder's socket failed");
            if (ready > 0 && stop_event_ && (p[1].revents & POLLIN) != 0) {
                w->end();
                log_cannot_decode(path, "the raw decoder was stopped");
                return std::nullopt;
            }
            if (ready == 0) {
                w->end();
                const std::string why =
                    "it held the raw decoder past its bound of " + std::to_string(bound_ms) + " ms";
                return fault(nullptr, path, stamp, why.c_str());
            }
            osb::unique_fd unasked;  // no message of a job brings a descriptor: closed here
            const ssize_t n = receive(w->socket(), buffer.data(), buffer.size(), unasked);
            if (n <= 0) {
                const std::string why = ending_of(w->reap());
                return fault(nullptr, path, stamp, why.c_str());
            }
            const auto size = static_cast<std::size_t>(n);
            raw_message kind{};
            if (size < sizeof kind) return fault(std::move(w), path, stamp, "a broken answer");
            std::memcpy(&kind, buffer.data(), sizeof kind);
            if (kind == raw_message::log && size >= sizeof(raw_log_line)) {
                raw_log_line line;
                std::memcpy(&line, buffer.data(), sizeof line);
                line.subsystem[sizeof line.subsystem - 1] = '\0';
                const int level = std::clamp(line.level, 0, 3);
                osb::log(static_cast<osb::log_level>(level), line.subsystem,
                         std::string_view(buffer.data() + sizeof line, size - sizeof line));
            } else if (kind == raw_message::opened && size == sizeof(raw_opened)) {
                raw_opened opened;
                std::memcpy(&opened, buffer.data(), sizeof opened);
                if (request.job != raw_job::identify) {
                    bound_ms = raw_work_bound_ms(bounds, opened.pixels);
                    deadline = steady::now() + milliseconds(bound_ms);
                }
            } else if (kind == raw_message::done && size == sizeof(raw_job_done)) {
                raw_job_answer answer;
                std::memcpy(&answer.reply, buffer.data(), sizeof answer.reply);
                if (!take_picture(answer, w->answers()))
                    return fault(std::move(w), path, stamp, "a broken picture");
                give_back(std::move(w));
                return answer;
            } else {
                return fault(std::move(w), path, stamp, "a broken answer");
            }
        }
    }

    // The picture of a done message, read from the worker's answer file into a buffer of this
    // process: the file's pages stay with the worker for its next picture.
    static bool take_picture(raw_job_answer& answer, int answers) {
        raw_job_done& reply = answer.reply;
        if (reply.image_width == 0) return true;
        const auto bytes = checked_total_bytes(reply.image_type, reply.image_width,
                                               reply.image_height);
        if (!bytes) return false;
        buffer_ptr pixels = raw_picture_buffer(*bytes);
        if (!pixels) return false;
        std::size_t done = 0;
        while (done < *bytes) {
            const ssize_t n = ::pread(answers, pixels.get() + done, *bytes - done,
                                      static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;  // the worker wrote less than it said
            done += static_cast<std::size_t>(n);
        }
        return answer.image.adopt(reply.image_type, reply.image_width, reply.image_height,
                                  std::move(pixels), *bytes);
    }

    // A job that ended its worker: the file is remembered until it changes.
    std::optional<raw_job_answer> fault(std::unique_ptr<worker> w, const std::string& path,
                                        const std::optional<file_stamp>& stamp, const char* why) {
        if (w) w->end();
        log_cannot_decode(path, why);
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return std::nullopt;  // ended by the quit, not by the file
            if (stamp) {
                if (remembered_.size() >= most_remembered) remembered_.clear();
                remembered_[path] = *stamp;
            }
        }
        // The next job finds a worker ready, not the start of one.
        start();
        return std::nullopt;
    }

    std::mutex mutex_;
    std::vector<std::unique_ptr<worker>> idle_;
    std::map<std::string, file_stamp> remembered_;
    bool stopped_ = false;
    osb::unique_fd stop_event_;
};

pool& the_pool() {
    static pool p;
    return p;
}

}  // namespace

raw_decoding set_raw_decoding(raw_decoding where) noexcept {
    return place.exchange(where);
}

raw_decoding raw_decoding_place() noexcept {
    return place.load();
}

void start_raw_workers() {
    the_pool().start();
}

void stop_raw_workers() {
    the_pool().stop();
}

std::optional<raw_job_answer> run_raw_job(const raw_job_request& request, const std::string& path) {
    return the_pool().run(request, path);
}

std::uint32_t raw_work_bound_ms(const raw_job_bounds& bounds, std::uint64_t pixels) {
    const std::uint64_t megapixels = pixels / 1000000;
    const std::uint64_t scaled =
        std::uint64_t{bounds.least_work_ms} +
        std::min<std::uint64_t>(megapixels, 1000000) * bounds.work_ms_per_megapixel;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(scaled, bounds.most_work_ms));
}

}  // namespace pix
