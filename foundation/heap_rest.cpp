// The heap's rest after large work: one timer, set by the first call after a trim and set again
// while calls come, trims once the last call is a rest ago.
#include "foundation/heap_rest.h"

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>

namespace osb {

namespace {

using clock = run_loop::clock;

struct rest_state {
    std::mutex mutex;
    clock::time_point last;   // the last call
    std::uint64_t timer = 0;  // the timer set now, 0 when none is
    std::uint64_t timers = 0;
};

rest_state& state() {
    static rest_state s;
    return s;
}

// Held by a timer's task: a timer that goes without running (its loop quit) is no longer set.
struct timer_mark {
    explicit timer_mark(std::uint64_t n) : number(n) {}
    timer_mark(const timer_mark&) = delete;
    timer_mark& operator=(const timer_mark&) = delete;
    const std::uint64_t number;
    ~timer_mark() {
        rest_state& s = state();
        std::lock_guard lock(s.mutex);
        if (s.timer == number) s.timer = 0;
    }
};

// Sets the timer numbered `number` (already marked set) `after` from now. Without the lock: the
// loop may drop a task, and with it its mark, under a lock of its own.
void set_timer(run_loop& loop, std::uint64_t number, clock::duration after) {
    auto mark = std::make_shared<timer_mark>(number);
    const bool set = loop.add_timer(after, false, [&loop, mark] {
        rest_state& st = state();
        std::uint64_t again = 0;
        clock::duration after_this{};
        {
            std::lock_guard lock(st.mutex);
            if (st.timer != mark->number) return;
            const auto rest = heap_rest_for(::mallinfo2().fordblks);
            const auto since = clock::now() - st.last;
            if (since >= rest) {
                (void)::malloc_trim(0);
                st.timer = 0;
                return;
            }
            // Looked at again no later than a short rest: more work may hold more meanwhile.
            again = st.timer = ++st.timers;
            after_this = std::min<clock::duration>(rest - since, short_heap_rest);
        }
        set_timer(loop, again, after_this);
    }) != 0;
    if (!set) {
        rest_state& s = state();
        std::lock_guard lock(s.mutex);
        if (s.timer == number) s.timer = 0;
    }
}

}  // namespace

void share_one_heap() {
    (void)::mallopt(M_ARENA_MAX, 1);
}

void rest_heap_later(run_loop& loop) {
    rest_state& s = state();
    std::uint64_t number = 0;
    {
        std::lock_guard lock(s.mutex);
        s.last = clock::now();
        if (s.timer != 0) return;
        number = s.timer = ++s.timers;
    }
    set_timer(loop, number, short_heap_rest);
}

}  // namespace osb
