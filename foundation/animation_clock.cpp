// osb::animation_clock and its frame driver.
#include "foundation/animation_clock.h"

#include <chrono>

namespace osb {
namespace {

// The process-wide clock: each constructor and install set it, and only the same clock's
// destructor clears it, so destroying an older clock leaves a newer one current.
animation_clock* current_clock = nullptr;

}  // namespace

animation_clock::animation_clock() {
    current_clock = this;
}

animation_clock::~animation_clock() {
    if (current_clock == this) current_clock = nullptr;
}

void animation_clock::install() {
    current_clock = this;
    frames_per_second.set(15);
}

animation_clock* animation_clock_instance() {
    return current_clock;
}

void tick_clock(animation_clock& clock) {
    clock.tick.fire();
    clock.after_tick.fire();
    // Disconnecting after firing makes each after_tick functor run for one frame only.
    clock.after_tick.disconnect_all();
}

void tick_clock() {
    if (current_clock != nullptr) tick_clock(*current_clock);
}

animation_frame_driver::animation_frame_driver(run_loop& loop, animation_clock& clock)
    : loop_(loop) {
    const int fps = clock.frames_per_second.value;
    // A rate of 0 or less leaves timer_ at 0: running() is false and the destructor cancels
    // nothing.
    if (fps <= 0) return;
    // One second over the rate: 15 fps gives about 66.7 ms.
    const auto interval = std::chrono::duration_cast<run_loop::clock::duration>(
        std::chrono::duration<double>(1.0 / fps));
    animation_clock* target = &clock;
    timer_ = loop_.add_timer(interval, true, [target] { tick_clock(*target); });
}

animation_frame_driver::~animation_frame_driver() {
    if (timer_ != 0) loop_.cancel_timer(timer_);
}

}  // namespace osb
