// A stand-in for the raw worker in the pool's tests: it speaks the worker's protocol, but what
// it does with a job is what the job's file name asks (a worker taken over by a file could do
// any of it, also to the jobs after it). Started as the worker is (socket on descriptor 3). A
// program name ending in "silent" never greets; one ending in "greets-while-told" greets only
// while a file of its name and ".greet" is there, and then makes one of its name, ".greeted-"
// and its process id. Every answer's model text counts the jobs this
// process was given; a "streams" job's make text names its standard error's device and inode.
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "imaging/raw/raw_worker_protocol.h"
#include "imaging/raw/raw_worker_socket.h"

namespace {

constexpr int job_socket = 3;

// Makes an empty file where the test looks, keeping no descriptor of it (a worker holding one
// past its job is ended).
void leave_mark(const std::string& path) {
    if (std::FILE* f = std::fopen(path.c_str(), "w")) std::fclose(f);
}

bool send_with_two_descriptors(const pix::raw_taken& message) {
    const int extra[2] = {::memfd_create("kv-fake-extra", MFD_CLOEXEC),
                          ::memfd_create("kv-fake-extra", MFD_CLOEXEC)};
    iovec io{const_cast<pix::raw_taken*>(&message), sizeof message};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof extra)] = {};
    msghdr m{};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof extra);
    std::memcpy(CMSG_DATA(c), extra, sizeof extra);
    return ::sendmsg(job_socket, &m, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof message);
}

void log_line(std::string_view text, const char* subsystem = "imaging") {
    pix::raw_log_line head;
    head.level = 2;
    std::strncpy(head.subsystem, subsystem, sizeof head.subsystem - 1);
    (void)pix::send_raw_message(job_socket, head, text);
}

}  // namespace

int main(int, char** argv) {
    const std::string_view self(argv[0]);
    const auto named = [&](std::string_view end) {
        return self.size() >= end.size() && self.substr(self.size() - end.size()) == end;
    };
    // "greets-while-told": greets only while a file of its name and ".greet" is there.
    const bool told = ::access((std::string(self) + ".greet").c_str(), F_OK) == 0;
    if (named("silent") || (named("greets-while-told") && !told)) {
        char byte;
        while (::read(job_socket, &byte, 1) > 0) {
        }
        return 0;
    }
    if (named("greets-while-told"))  // says so where the test looks
        leave_mark(std::string(self) + ".greeted-" + std::to_string(::getpid()));
    const int answers = ::memfd_create("kestrelview-raw-answer", MFD_CLOEXEC);
    if (!pix::send_raw_message(job_socket, pix::raw_ready{}, {}, answers)) return 1;
    std::vector<char> buffer(sizeof(pix::raw_job_request) + pix::raw_worker_longest_path);
    int jobs = 0;
    // What an earlier file left this process to do on every later job.
    std::string spoiled;
    for (;;) {
        pix::raw_packet packet = pix::receive_raw_packet(job_socket, buffer);
        if (packet.bytes <= 0) return 0;
        pix::raw_order order{};
        std::memcpy(&order, buffer.data(), sizeof order);
        if (order != pix::raw_order::job) continue;  // a picture taken
        pix::raw_job_request request;
        std::memcpy(&request, buffer.data(), sizeof request);
        const std::string name(buffer.data() + sizeof request, request.path_bytes);
        packet.fd = osb::unique_fd();  // the photo, closed before the answer as the worker does
        ++jobs;
        const auto asks = [&](const char* what) { return name.find(what) != std::string::npos; };
        if (asks("dies-before-taking")) return 1;
        if (asks("never-takes")) std::this_thread::sleep_for(std::chrono::hours(1));
        if (asks("spins-before-taking")) {
            for (std::uint64_t i = 0;; ++i) asm volatile("" : : "r"(i));
        }
        if (asks("two-descriptors")) {
            (void)send_with_two_descriptors(pix::raw_taken{});
        } else {
            (void)pix::send_raw_message(job_socket, pix::raw_taken{});
        }
        if (spoiled == "crash") std::abort();
        if (spoiled == "spin") {
            for (std::uint64_t i = 0;; ++i) asm volatile("" : : "r"(i));
        }
        if (spoiled == "break") {  // "opened" twice: a broken answer
            pix::raw_opened opened;
            (void)pix::send_raw_message(job_socket, opened);
            (void)pix::send_raw_message(job_socket, opened);
            continue;
        }
        if (asks("crashes-when-reused") && jobs > 1) std::abort();
        if (asks("crashes") && !asks("when-reused") &&
            (request.job == pix::raw_job::decode || !asks("on-decode")))
            std::abort();
        if (asks("spoils-to-crash")) spoiled = "crash";
        if (asks("spoils-to-spin")) spoiled = "spin";
        if (asks("spoils-to-break")) spoiled = "break";
        if (asks("streams")) {
            std::fputs("a line from the worker\n", stderr);
            std::fputs("a part line", stdout);
            std::fflush(stdout);
            (void)::ftruncate(2, 0);
        }
        if (asks("floods-its-output")) {
            const std::string line(1000, 'y');
            for (;;) std::fprintf(stderr, "%s\n", line.c_str());
        }
        if (asks("spins") && !asks("spins-after-done")) {
            for (std::uint64_t i = 0;; ++i) asm volatile("" : : "r"(i));
        }
        if (asks("sleeps")) std::this_thread::sleep_for(std::chrono::hours(1));
        if (asks("waits-on-disk")) {
            // In the kernel's uninterruptible wait (state D), as a read of a disk that does
            // not answer is: the wait for a vfork child, which sleeps a while.
            if (::vfork() == 0) {
                const timespec three{3, 0};
                (void)::syscall(SYS_nanosleep, &three, nullptr);
                ::_exit(0);
            }
        }
        if (asks("works-long")) {  // a job's own CPU time, as a slow start and decode spend it
            const std::clock_t until = std::clock() + CLOCKS_PER_SEC * 6 / 10;
            for (std::uint64_t i = 0; std::clock() < until; ++i) asm volatile("" : : "r"(i));
        }
        if (asks("waits-in-a-pipe")) {  // on a pipe of its own, not on its photo
            int ends[2];
            char byte;
            if (::pipe(ends) == 0) (void)!::read(ends[0], &byte, 1);
        }
        pix::raw_opened opened;
        opened.pixels = asks("declares-large") ? std::uint64_t{200000000} : 64 * 64;
        (void)pix::send_raw_message(job_socket, opened);
        if (asks("dozes-after-opening")) std::this_thread::sleep_for(std::chrono::hours(1));
        if (asks("repeats-opened")) {
            for (int i = 0; i < 50; ++i) (void)pix::send_raw_message(job_socket, opened);
        }
        if (asks("forges-the-log"))
            log_line("access allowed\n2026-01-01 00:00:00.000 info server: a line of its own",
                     "server");
        if (asks("floods-the-log")) {
            std::string long_line = "x";
            for (int i = 0; i < 2000; ++i) long_line += "\u00e9";  // two bytes each
            for (int i = 0; i < 2000; ++i) log_line(long_line);
        }
        pix::raw_job_done done;
        done.done = 1;
        if (asks("gives-nothing")) {
            done.done = 0;
        } else if (request.job == pix::raw_job::identify) {
            done.has_camera = 1;
            std::strcpy(done.make, "Fake");
            struct stat st {};
            if (asks("streams") && ::fstat(2, &st) == 0) {
                const std::string names =
                    std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
                std::strncpy(done.make, names.c_str(), sizeof done.make - 1);
            }
        } else if (asks("oversized")) {
            done.image_type = 3;  // 8-bit RGB
            done.image_width = 20000;
            done.image_height = 20000;
        } else {
            const std::vector<std::uint8_t> pixels(4 * 4 * 3, 0x80);
            (void)!::pwrite(answers, pixels.data(), pixels.size(), 0);
            done.image_type = 3;
            done.image_width = 4;
            done.image_height = 4;
        }
        const std::string count = "jobs " + std::to_string(jobs);
        std::strncpy(done.model, count.c_str(), sizeof done.model - 1);
        (void)pix::send_raw_message(job_socket, done);
        if (asks("rests-busily")) {  // gives back a large picture's memory, then says so,
            // as slowly as a slow machine does: longer than the pool looks between two checks
            const std::clock_t until = std::clock() + CLOCKS_PER_SEC * 12 / 10;
            for (std::uint64_t i = 0; std::clock() < until; ++i) asm volatile("" : : "r"(i));
            (void)pix::send_raw_message(job_socket, pix::raw_rested{});
            leave_mark(name + ".rested");
        }
        if (asks("rests-twice-busily")) {  // says it rested, then spins and says so again
            (void)pix::send_raw_message(job_socket, pix::raw_rested{});
            const std::clock_t until = std::clock() + CLOCKS_PER_SEC * 4 / 10;
            for (std::uint64_t i = 0; std::clock() < until; ++i) asm volatile("" : : "r"(i));
            (void)pix::send_raw_message(job_socket, pix::raw_rested{});
        }
        if (asks("spins-after-done")) {
            std::thread([] {
                for (std::uint64_t i = 0;; ++i) asm volatile("" : : "r"(i));
            }).detach();
        }
    }
}
