// The raw worker's side of the pool (raw_workers.h): the jobs of one socket, run in this
// process one after the other.
#pragma once

namespace pix {

// Greets the program on `socket`, then runs its jobs until it closes its end (0) or the
// socket fails (1). Also ends this process as soon as the program's end closes, even while a
// job runs.
int serve_raw_jobs(int socket);

}  // namespace pix
