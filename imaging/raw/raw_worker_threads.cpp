// LibRaw's OpenMP team, made ahead of the worker's confinement.
#include "imaging/raw/raw_worker_threads.h"

#include <omp.h>

#include <algorithm>

namespace pix {

void make_decoding_threads() noexcept {
    const int team = std::max(1, std::min(omp_get_max_threads(), omp_get_thread_limit()));
    // The threads stay docked in the team's pool once the region ends.
#pragma omp parallel num_threads(team)
    { asm volatile("" ::: "memory"); }
}

}  // namespace pix
