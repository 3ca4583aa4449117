// The heap's rest after large work: the last call's timer alone trims.
#include "foundation/heap_rest.h"

#include <malloc.h>

#include <atomic>
#include <cstdint>

namespace osb {

namespace {

std::atomic<std::uint64_t> latest{0};

}  // namespace

void keep_large_buffers_off_the_heap() {
    constexpr int own_mapping_from = 4 << 20;
    constexpr int kept_at_the_top = 8 << 20;
    (void)::mallopt(M_MMAP_THRESHOLD, own_mapping_from);
    (void)::mallopt(M_TRIM_THRESHOLD, kept_at_the_top);
}

void rest_heap_later(run_loop& loop, std::chrono::milliseconds after) {
    const std::uint64_t mine = ++latest;
    (void)loop.add_timer(after, false, [mine] {
        if (latest.load() == mine) (void)::malloc_trim(0);
    });
}

}  // namespace osb
