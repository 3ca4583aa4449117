// The raw worker's side of the pool (raw_workers.h): the jobs of one socket, run in this
// process one after the other.
#pragma once

#include <cstdint>

namespace pix {

// Confines this process (raw_confinement.h), greets the program on `socket`, then runs its
// jobs until it closes its end (0) or the socket fails or the process cannot be confined (1).
// Once idle for `rest_ms` after a job, the memory of its picture and of the decoder goes back
// to the system. A picture larger than its job can need (raw_picture_need.h, within
// `most_answer_bytes`) is not given. Also ends this process as soon as the program's end
// closes, even while a job runs. Must be called while the process has one thread.
int serve_raw_jobs(int socket, std::uint32_t rest_ms, std::uint64_t most_answer_bytes);

}  // namespace pix
