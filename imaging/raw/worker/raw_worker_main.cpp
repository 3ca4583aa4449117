// kestrelview-raw-worker: one worker process of the raw decoder's pool (raw_workers.h). The
// program that starts it hands it a socket as descriptor 3, its log threshold as the first
// argument, how long it stays idle before giving its memory back (ms) as the second and the
// largest answer file it may have (bytes) as the third; it runs that program's raw jobs until
// the program closes the socket or ends.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/heap_rest.h"
#include "foundation/log.h"
#include "imaging/raw/raw_worker_serve.h"

namespace {

constexpr int job_socket = 3;
constexpr auto default_rest_ms = static_cast<std::uint32_t>(osb::long_heap_rest.count());
constexpr rlim_t default_answer_bytes = rlim_t{768} << 20;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool bounded_address_space = false;  // the sanitizer's shadow takes terabytes
#else
constexpr bool bounded_address_space = true;
#endif
// What a worker may map: LibRaw's own cap on one allocation is 2 GiB; the largest sensors
// decode in about 1.5 GiB.
constexpr rlim_t most_address_space = rlim_t{4} << 30;

}  // namespace

int main(int argc, char** argv) {
    // Nothing of the program's but the socket and the standard streams: descriptors it left
    // open stay with it.
    ::close_range(job_socket + 1, ~0u, 0);
    // A crash costs the one job, not seconds of writing a core file.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    // A few descriptors: its socket, answer file, streams and the photo of the job (pipes pin
    // kernel memory no address-space bound counts).
    const rlimit few_descriptors{64, 64};
    ::setrlimit(RLIMIT_NOFILE, &few_descriptors);
    if (bounded_address_space) {
        const rlimit space{most_address_space, most_address_space};
        ::setrlimit(RLIMIT_AS, &space);
    }
    // No file it writes grows past the largest answer: its answer file, the one file it may
    // write, holds no more of the machine's memory than a job may need. Past it a write or a
    // resize fails (the signal that would end the process is ignored).
    rlim_t answer_bytes = default_answer_bytes;
    if (argc >= 4) {
        const unsigned long long asked = std::strtoull(argv[3], nullptr, 10);
        if (asked > 0 && asked <= default_answer_bytes) answer_bytes = asked;
    }
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit file_size{answer_bytes, answer_bytes};
    ::setrlimit(RLIMIT_FSIZE, &file_size);
    if (argc >= 2) {
        const int level = std::atoi(argv[1]);
        if (level >= 0 && level <= 3) osb::set_log_threshold(static_cast<osb::log_level>(level));
    }
    std::uint32_t rest_ms = default_rest_ms;
    if (argc >= 3) {
        const long asked = std::strtol(argv[2], nullptr, 10);
        if (asked > 0 && asked <= 3600000) rest_ms = static_cast<std::uint32_t>(asked);
    }
    // The process ends here, not through the exit handlers: it is confined, and what they
    // would do (a leak check that traces threads, say) is refused.
    ::_exit(pix::serve_raw_jobs(job_socket, rest_ms, answer_bytes));
}
