// Where LibRaw runs. By default every run of the raw decoder (identification, the embedded
// thumbnail, the half-size decode) is a job for a small pool of worker processes
// (kestrelview-raw-worker, found beside the program), started once and reused. The program
// opens the file and hands the worker its descriptor; the worker confines itself before it
// reads a byte (raw_confinement.h), so a file that takes LibRaw over reaches no other file,
// process or network. A file whose content crashes LibRaw, aborts it or spends a job's CPU
// time ends only that worker, which is replaced; the caller gets what an undecodable file
// gives, and that kind of job is not run on the file again until it changes. A job held up
// by a slow disk or a busy machine fails at a far longer wall-clock bound and is not held
// against the file. An identification's facts are kept until the file changes. A picture
// comes back through a memory file the worker keeps: it writes the pixels there and the
// program reads them into a buffer of its own; a worker idle a while gives that memory back.
// A worker holds nothing of the machine beyond its job: its answer file stops at the largest
// answer, no picture larger than its job can need is read, it makes no thread once confined,
// and one that keeps a descriptor or a mapping of its photo past its job, or sends anything,
// spins or grows its answer file while idle, is ended.
// Tests and fuzzers may run LibRaw in their own process instead (set_raw_decoding).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/heap_rest.h"
#include "imaging/bitmap.h"
#include "imaging/raw/raw_worker_protocol.h"

namespace pix {

enum class raw_decoding { in_workers, in_process };

// Sets where the raw decoder's runs go from now on; answers the setting it replaces.
raw_decoding set_raw_decoding(raw_decoding where) noexcept;
[[nodiscard]] raw_decoding raw_decoding_place() noexcept;

// Starts one worker ahead of the first job without waiting for it (optional: jobs start what
// they need); a worker program that is missing is said in the log here, once.
void start_raw_workers();
// Ends every worker, busy, idle or starting, at once; jobs waiting on one give nothing, and
// later jobs are refused. For the program's quit.
void stop_raw_workers();

// What a worker answered to one job: its message and the picture that came with it.
struct raw_job_answer {
    raw_job_done reply;
    bitmap image;
};

// Runs one job on the file at `path` in a worker. Nothing when the job gave no answer: the
// file cannot be opened as a regular file, the worker crashed, spent its CPU time, broke the
// protocol or went past the wall-clock bound, this kind of job ended a worker on this version
// of the file before, or no worker could be started ("Cannot decode file" and the reason in
// the log).
[[nodiscard]] std::optional<raw_job_answer> run_raw_job(const raw_job_request& request,
                                                        const std::string& path);

// How long a job may take. The CPU time the worker spends: opening and identifying the file,
// then the rest of a thumbnail or decode scaled to the pixels the file declares. The
// wall-clock time of a whole job, far longer, for a disk that is slow to answer or a machine
// that is busy: past it the one request fails and nothing is held against the file.
struct raw_job_bounds {
    std::uint32_t open_ms = 2000;
    std::uint32_t least_work_ms = 3000;
    std::uint32_t most_work_ms = 30000;
    std::uint32_t work_ms_per_megapixel = 250;
    std::uint32_t wall_ms = 60000;
    // How long a worker may take to say it took a job, which it does as the job comes; past it
    // another worker takes the job.
    std::uint32_t taking_ms = 10000;
    // How long a worker stays idle before it gives back the memory of its last picture (a
    // large picture's, only the short rest of heap_rest.h).
    std::uint32_t rest_ms = static_cast<std::uint32_t>(osb::long_heap_rest.count());
    // How many jobs a worker serves before a fresh one takes its place: whatever a file did to
    // a worker (a decoder taken over, a heap quietly damaged) does not outlive that many later
    // files.
    std::uint32_t jobs_per_worker = 64;
    // The largest answer file a worker may have: the largest picture any job may give.
    std::uint64_t most_answer_bytes = std::uint64_t{768} << 20;
    // Tests: each job's worker waits this long before it reads the file, as a slow disk would.
    std::uint32_t first_read_delay_ms = 0;
};
// The CPU time a job may spend once its file is open, for the pixels it declares.
[[nodiscard]] std::uint32_t raw_work_bound_ms(const raw_job_bounds& bounds, std::uint64_t pixels);

// Tests and benchmarks: the bounds from now on (the idle workers end, so the next job starts
// one that takes them); answers the bounds they replace.
raw_job_bounds set_raw_job_bounds(const raw_job_bounds& bounds);
// The worker program that the program at `program` runs: at the place the install gives it
// relative to the program's folder (the build's folders repeat it).
[[nodiscard]] std::string raw_worker_beside(const std::string& program);
// Tests: the worker program from now on, empty for the one beside this program (idle workers
// end as above).
void set_raw_worker_program(const std::string& program);
// The process ids of the idle workers, the spares that have had no job first, the worker used
// last at the end (tests and benchmarks).
[[nodiscard]] std::vector<pid_t> idle_raw_worker_pids();

}  // namespace pix
