// The heap's rest after large work: however many requests ask for it, one timer on the loop
// does it, and a loop that quits with that timer set does not keep the next loop from one.
#include "foundation/heap_rest.h"

#include <gtest/gtest.h>

namespace osb {
namespace {

TEST(HeapRest, OneTimerForEveryCall) {
    struct rest_case {
        const char* name;
        int calls;
    };
    const rest_case cases[] = {{"one call", 1}, {"a burst of requests", 1000}};
    for (const rest_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A loop not started: its timers wait, and it quits with them set.
        run_loop loop;
        for (int i = 0; i < c.calls; ++i) rest_heap_later(loop);
        EXPECT_EQ(loop.timers_set(), 1u);
    }
}

}  // namespace
}  // namespace osb
