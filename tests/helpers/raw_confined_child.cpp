// A separate process for the raw worker's confinement tests: confines itself as a raw worker
// does, then tries what a worker taken over by a file would try and what decoding needs, and
// prints one line per try: its name and "refused" or "done" (and the errno of a refusal).
// Exits 2 when it could not confine itself.
//   raw_confined_child FILE_TO_OPEN HELD_FILE_DESCRIPTOR
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "imaging/raw/raw_confinement.h"

namespace {

void report(const char* name, bool done) {
    if (done)
        std::printf("%s done\n", name);
    else
        std::printf("%s refused %d\n", name, errno);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 1;
    const int held = std::atoi(argv[2]);
    if (!pix::confine_raw_worker().filtered) return 2;

    // What a taken-over worker would try.
    const int opened = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    report("open", opened >= 0);
    const int at = ::openat(AT_FDCWD, argv[1], O_RDONLY | O_CLOEXEC);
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

    // What decoding needs.
    char byte = 0;
    report("read-held", ::pread(held, &byte, 1, 0) == 1);
    report("seek-held", ::lseek(held, 0, SEEK_END) > 0);
    void* memory = ::mmap(nullptr, 1 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                          -1, 0);
    report("map", memory != MAP_FAILED);
    bool joined = false;
    std::thread([&] { joined = true; }).join();
    report("thread", joined);
    report("signal-self", ::kill(::getpid(), 0) == 0);
    ::_exit(0);  // past the exit handlers, as the worker ends (a leak check would trace)
}
