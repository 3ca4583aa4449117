// The heap's rest after large work: the last call's timer alone trims.
#include "foundation/heap_rest.h"

#include <malloc.h>

#include <atomic>
#include <cstdint>

namespace osb {

namespace {

std::atomic<std::uint64_t> latest{0};

}  // namespace

void share_one_heap() {
    (void)::mallopt(M_ARENA_MAX, 1);
}

void rest_heap_later(run_loop& loop) {
    const std::uint64_t mine = ++latest;
    const std::size_t kept = ::mallinfo2().fordblks;
    (void)loop.add_timer(heap_rest_for(kept), false, [mine] {
        if (latest.load() == mine) (void)::malloc_trim(0);
    });
}

}  // namespace osb
