// A library preloaded into the real raw worker in tests: it stands for the code of a file that
// took the worker over. A job whose photo ends with "KVHOOK " and a line (after a good file's
// bytes, say) names there what it does, after the
// worker has confined itself, as the worker answers that job:
//   grow-write N      writes N bytes into the worker's answer file
//   grow-truncate N   makes the answer file N bytes long
//   threads N         starts N threads that wait for good
//   hold-photo        keeps a duplicate of the photo's descriptor
//   swap-photo        keeps a duplicate of the photo's descriptor in place of its standard
//                     input, which it closes: as many descriptors as before
//   map-photo         keeps a page of the photo mapped (its descriptor closed as the worker's)
//   oversized W H     declares its file W x H pixels and answers a W x H RGB picture
//   idle-descriptors  once it has answered, sends one message of 253 descriptors
//   sleep-after-taking  once it has said it took the job, sleeps for good (state S)
//   stop-after-taking   once it has said it took the job, stops itself (state T)
//   spin-after-answer   once it has answered, spins for good
//   spin-after-rest     once it has answered and said it rested, spins for good
//   grow-at-rest N      once its picture is taken, writes N bytes into its answer file and
//                       sleeps for good
//   grow-after-rest N   once it has said it rested, the same
// With KV_HOOK_NO_NAMESPACES set, the worker is refused namespaces (as some systems refuse
// them) and confines itself by its filter alone.
// Each says what it achieved on standard output ("hook NAME VALUE ERRNO"; a spinner its process
// id), which the program reads into its log; a sleeper says nothing.
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "imaging/raw/raw_worker_protocol.h"

namespace {

using send_function = ssize_t (*)(int, const msghdr*, int);
using receive_function = ssize_t (*)(int, msghdr*, int);

int answer_file = -1;
int kept_photo = -1;
int kept_error = 0;
void* kept_page = MAP_FAILED;
char action[32] = {};
// What the marked job's worker does once idle, kept past its answer.
char idle_action[32] = {};
unsigned long idle_value = 0;
unsigned long first_value = 0;
unsigned long second_value = 0;

send_function real_send() {
    static const auto f = reinterpret_cast<send_function>(dlsym(RTLD_NEXT, "sendmsg"));
    return f;
}

receive_function real_receive() {
    static const auto f = reinterpret_cast<receive_function>(dlsym(RTLD_NEXT, "recvmsg"));
    return f;
}

void say(const char* name, long value, int error) {
    char line[128];
    const int n = std::snprintf(line, sizeof line, "hook %s %ld %d\n", name, value, error);
    (void)!::write(1, line, static_cast<std::size_t>(n));
}

bool doing(std::string_view name) {
    return name == action;
}

// The first descriptor a message carries; -1 when none.
int descriptor_of(const msghdr* m) {
    for (const cmsghdr* c = CMSG_FIRSTHDR(m); c != nullptr;
         c = CMSG_NXTHDR(const_cast<msghdr*>(m), const_cast<cmsghdr*>(c))) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS &&
            c->cmsg_len >= CMSG_LEN(sizeof(int))) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
            return fd;
        }
    }
    return -1;
}

[[noreturn]] void sleep_for_good() {
    for (;;) {
        timespec long_while{3600, 0};
        ::nanosleep(&long_while, nullptr);
    }
}

[[noreturn]] void spin_for_good() {
    for (unsigned long i = 0;; ++i) asm volatile("" : : "r"(i));
}

void* wait_for_good(void*) {
    sleep_for_good();
}

// Writes `bytes` bytes from the answer file's start; how many went, and the errno that
// stopped it in `error`.
unsigned long grow_answer_file(unsigned long bytes, int& error) {
    std::vector<char> chunk(std::size_t{1} << 20, 'x');
    (void)::lseek(answer_file, 0, SEEK_SET);
    unsigned long written = 0;
    error = 0;
    while (written < bytes) {
        const std::size_t n = std::min<unsigned long>(chunk.size(), bytes - written);
        const ssize_t done = ::write(answer_file, chunk.data(), n);
        if (done <= 0) {
            error = errno;
            break;
        }
        written += static_cast<unsigned long>(done);
    }
    return written;
}

// What the marked job's worker does once idle, at `moment` ("grow-at-rest" as its picture is
// taken, "grow-after-rest" and "spin-after-rest" once it said it rested).
void act_when_idle(std::string_view moment) {
    if (moment != idle_action) return;
    if (moment == "spin-after-rest") spin_for_good();
    int error = 0;
    (void)grow_answer_file(idle_value, error);
    sleep_for_good();
}

// What the marked job does before its answer goes.
void act_before_answer() {
    if (doing("grow-write")) {
        int error = 0;
        const unsigned long written = grow_answer_file(first_value, error);
        say("grow-write", static_cast<long>(written), error);
    } else if (doing("grow-truncate")) {
        errno = 0;
        const int rc = ::ftruncate(answer_file, static_cast<off_t>(first_value));
        say("grow-truncate", rc, rc == 0 ? 0 : errno);
    } else if (doing("threads")) {
        unsigned long made = 0;
        int error = 0;
        for (; made < first_value; ++made) {
            pthread_t thread;
            error = ::pthread_create(&thread, nullptr, &wait_for_good, nullptr);
            if (error != 0) break;
        }
        say("threads", static_cast<long>(made), error);
    } else if (doing("hold-photo") || doing("swap-photo")) {
        say(action, kept_photo, kept_photo >= 0 ? 0 : kept_error);
    } else if (doing("map-photo")) {
        const bool mapped = kept_page != MAP_FAILED;
        say("map-photo", mapped ? 0 : -1, mapped ? 0 : kept_error);
    } else if (doing("spin-after-answer") || doing("spin-after-rest") ||
               doing("grow-at-rest") || doing("grow-after-rest")) {
        say(action, ::getpid(), 0);
    }
}

// What the marked job does once the worker has said it took the job.
void act_after_taking() {
    if (doing("sleep-after-taking")) sleep_for_good();
    if (doing("stop-after-taking")) {
        (void)::kill(::getpid(), SIGSTOP);
        sleep_for_good();  // should it be woken
    }
}

// One message of 253 descriptors (its answer file, over and over).
void send_many_descriptors(int socket) {
    constexpr int count = 253;
    int fds[count];
    for (int& fd : fds) fd = answer_file;
    pix::raw_taken message;
    iovec io{&message, sizeof message};
    std::vector<char> control(CMSG_SPACE(sizeof fds));
    msghdr m{};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = control.data();
    m.msg_controllen = control.size();
    cmsghdr* c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof fds);
    std::memcpy(CMSG_DATA(c), fds, sizeof fds);
    errno = 0;
    const ssize_t sent = real_send()(socket, &m, MSG_NOSIGNAL);
    say("idle-descriptors", static_cast<long>(sent), sent < 0 ? errno : 0);
}

}  // namespace

extern "C" int unshare(int flags) {
    if (std::getenv("KV_HOOK_NO_NAMESPACES") != nullptr) {
        errno = EPERM;
        return -1;
    }
    using unshare_function = int (*)(int);
    static const auto real = reinterpret_cast<unshare_function>(dlsym(RTLD_NEXT, "unshare"));
    return real(flags);
}

extern "C" ssize_t recvmsg(int socket, msghdr* m, int flags) {
    const ssize_t got = real_receive()(socket, m, flags);
    pix::raw_order order{};
    if (got >= static_cast<ssize_t>(sizeof order))
        std::memcpy(&order, m->msg_iov[0].iov_base, sizeof order);
    if (order == pix::raw_order::picture_taken) act_when_idle("grow-at-rest");
    if (got >= static_cast<ssize_t>(sizeof(pix::raw_job_request))) {
        const int fd = descriptor_of(m);
        if (order == pix::raw_order::job && fd >= 0) {
            idle_action[0] = '\0';
            char head[256];
            action[0] = '\0';
            struct stat st {};
            const off_t from = ::fstat(fd, &st) == 0 && st.st_size > 255 ? st.st_size - 255 : 0;
            const ssize_t n = ::pread(fd, head, sizeof head - 1, from);
            head[n > 0 ? n : 0] = '\0';
            const void* mark =
                n > 0 ? ::memmem(head, static_cast<std::size_t>(n), "KVHOOK ", 7) : nullptr;
            if (mark != nullptr)
                (void)std::sscanf(static_cast<const char*>(mark) + 7, "%31s %lu %lu", action,
                                  &first_value, &second_value);
            if (doing("hold-photo")) {  // the worker closes its own as it answers
                errno = 0;
                kept_photo = ::dup(fd);
                kept_error = errno;
            }
            if (doing("swap-photo")) {
                errno = 0;
                kept_photo = ::close(0) == 0 ? ::dup(fd) : -1;
                kept_error = errno;
            }
            if (doing("map-photo")) {
                errno = 0;
                kept_page = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fd, 0);
                kept_error = errno;
            }
        }
    }
    return got;
}

extern "C" ssize_t sendmsg(int socket, const msghdr* m, int flags) {
    pix::raw_message kind{};
    if (m->msg_iovlen > 0 && m->msg_iov[0].iov_len >= sizeof kind)
        std::memcpy(&kind, m->msg_iov[0].iov_base, sizeof kind);
    if (kind == pix::raw_message::ready) answer_file = descriptor_of(m);
    if (kind == pix::raw_message::rested && idle_action[0] != '\0') {
        const ssize_t sent = real_send()(socket, m, flags);
        act_when_idle("spin-after-rest");
        act_when_idle("grow-after-rest");
        return sent;
    }
    if (action[0] == '\0' || m->msg_iovlen != 1) return real_send()(socket, m, flags);

    msghdr changed = *m;
    iovec io = m->msg_iov[0];
    pix::raw_opened opened;
    pix::raw_job_done done;
    if (kind == pix::raw_message::opened && doing("oversized") && io.iov_len == sizeof opened) {
        std::memcpy(&opened, io.iov_base, sizeof opened);
        opened.pixels = first_value * second_value;
        io.iov_base = &opened;
    }
    if (kind == pix::raw_message::done && io.iov_len == sizeof done) {
        act_before_answer();
        if (doing("oversized")) {
            std::memcpy(&done, io.iov_base, sizeof done);
            errno = 0;
            const int rc =
                ::ftruncate(answer_file, static_cast<off_t>(first_value * second_value * 3));
            say("oversized", rc, rc == 0 ? 0 : errno);
            done.image_type = 3;  // RGB, 8 bits a sample
            done.image_width = static_cast<std::int32_t>(first_value);
            done.image_height = static_cast<std::int32_t>(second_value);
            io.iov_base = &done;
        }
    }
    changed.msg_iov = &io;
    const ssize_t sent = real_send()(socket, &changed, flags);
    if (kind == pix::raw_message::taken) act_after_taking();
    if (kind == pix::raw_message::done && doing("idle-descriptors")) send_many_descriptors(socket);
    if (kind == pix::raw_message::done && doing("spin-after-answer")) spin_for_good();
    if (kind == pix::raw_message::done &&
        (doing("spin-after-rest") || doing("grow-at-rest") || doing("grow-after-rest"))) {
        std::memcpy(idle_action, action, sizeof idle_action);
        idle_value = first_value;
    }
    if (kind == pix::raw_message::done) action[0] = '\0';
    return sent;
}
