// osb::animation_clock: the process-wide frame clock that animators follow, and the frame
// driver that ticks it from a run loop's timer.
#pragma once

#include "foundation/event.h"
#include "foundation/property.h"
#include "foundation/run_loop.h"

namespace osb {

// The last clock constructed or installed is the process-wide one until it is destroyed.
// Used on one thread (the one its frame driver ticks on).
class animation_clock {
  public:
    animation_clock();
    ~animation_clock();
    animation_clock(const animation_clock&) = delete;
    animation_clock& operator=(const animation_clock&) = delete;

    // Makes this the process-wide clock again, at 15 frames per second.
    void install();

    event tick;        // once per frame
    event after_tick;  // after tick; its functors are disconnected after every frame
    property<int> frames_per_second{0};
};

// The process-wide clock; null when none lives.
animation_clock* animation_clock_instance();

// One frame: fires tick, then after_tick, then disconnects every functor of after_tick.
void tick_clock(animation_clock& clock);
// One frame of the process-wide clock; nothing when there is none.
void tick_clock();

// Ticks a clock from a repeating timer of a run loop, once per frame at the clock's frames per
// second as it is when the driver starts (none when that is not above 0), until destroyed.
// The loop and the clock must outlive the driver; the clock is ticked on the loop's thread, and
// the driver is destroyed there too (or once the loop has quit), so that no tick is under way.
class animation_frame_driver {
  public:
    animation_frame_driver(run_loop& loop, animation_clock& clock);
    ~animation_frame_driver();
    animation_frame_driver(const animation_frame_driver&) = delete;
    animation_frame_driver& operator=(const animation_frame_driver&) = delete;

    [[nodiscard]] bool running() const { return timer_ != 0; }

  private:
    run_loop& loop_;
    run_loop::timer_id timer_ = 0;
};

}  // namespace osb
