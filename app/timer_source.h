// Timers the application shell schedules on its main loop (the activity animation, the delayed
// finish of a request, the hourly refresh), behind an interface so that tests drive them with
// a clock of their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "foundation/run_loop.h"

namespace osb {

class timer_source {
  public:
    using id = std::uint64_t;
    using duration = std::chrono::steady_clock::duration;

    virtual ~timer_source() = default;
    // Calls fn once `after` has passed, and again every `after` when repeat is set; on the
    // main loop's thread. 0 when nothing could be scheduled.
    virtual id schedule(duration after, bool repeat, std::function<void()> fn) = 0;
    // Stops a timer; an unknown or finished one is ignored.
    virtual void cancel(id timer) = 0;
};

// The timers of a run loop.
class loop_timers : public timer_source {
  public:
    explicit loop_timers(run_loop& loop) : loop_(loop) {}
    id schedule(duration after, bool repeat, std::function<void()> fn) override {
        return loop_.add_timer(after, repeat, std::move(fn));
    }
    void cancel(id timer) override { loop_.cancel_timer(timer); }

  private:
    run_loop& loop_;
};

}  // namespace osb
