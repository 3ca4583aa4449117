// Where LibRaw runs. By default every run of the raw decoder (identification, the embedded
// thumbnail, the half-size decode) is a job for a small pool of worker processes
// (kestrelview-raw-worker), started once and reused: a file that crashes LibRaw, aborts it,
// holds it past its time or takes more memory than a worker may have ends only that worker,
// which is replaced; the caller gets what an undecodable file gives, and the file is not tried
// again until it changes. A picture comes back through a memory file the worker keeps for its
// life: it writes the pixels there and the program reads them into a buffer of its own, which
// costs less than mapping fresh shared memory for each picture on both sides.
// Tests and fuzzers may run LibRaw in their own process instead (set_raw_decoding).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "imaging/bitmap.h"
#include "imaging/raw/raw_worker_protocol.h"

namespace pix {

enum class raw_decoding { in_workers, in_process };

// Sets where the raw decoder's runs go from now on; answers the setting it replaces.
raw_decoding set_raw_decoding(raw_decoding where) noexcept;
[[nodiscard]] raw_decoding raw_decoding_place() noexcept;

// Starts one worker ahead of the first job (optional: jobs start what they need).
void start_raw_workers();
// Ends every worker, busy or idle, at once; jobs waiting on one give nothing, and later jobs
// are refused. For the program's quit.
void stop_raw_workers();

// What a worker answered to one job: its message and the picture that came with it.
struct raw_job_answer {
    raw_job_done reply;
    bitmap image;
};

// Runs one job in a worker. Nothing when the job gave no answer: the worker crashed, went
// past its time or memory, the file ended a worker before and has not changed since, or no
// worker could be started ("Cannot decode file" and the reason in the log).
[[nodiscard]] std::optional<raw_job_answer> run_raw_job(const raw_job_request& request,
                                                        const std::string& path);

// How long a job may take: opening and identifying the file, then the rest of a thumbnail or
// decode scaled to the pixels the file declares.
struct raw_job_bounds {
    std::uint32_t open_ms = 2000;
    std::uint32_t least_work_ms = 3000;
    std::uint32_t most_work_ms = 30000;
    std::uint32_t work_ms_per_megapixel = 250;
};
[[nodiscard]] std::uint32_t raw_work_bound_ms(const raw_job_bounds& bounds, std::uint64_t pixels);

}  // namespace pix
