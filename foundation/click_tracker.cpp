// osb::click_tracker.
#include "foundation/click_tracker.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace osb {
namespace {

click_tracker* current_tracker = nullptr;

// The magnitude is taken in unsigned arithmetic, which also covers LLONG_MIN. Above 2^32 - 1 its
// square would not fit, so it saturates at the largest 64-bit value.
std::uint64_t square(long long d) {
    const std::uint64_t m =
        d < 0 ? 0 - static_cast<std::uint64_t>(d) : static_cast<std::uint64_t>(d);
    if (m > std::numeric_limits<std::uint32_t>::max())
        return std::numeric_limits<std::uint64_t>::max();
    return m * m;
}

}  // namespace

click_tracker::click_tracker(const time_source& clock) : clock_(&clock) {
    current_tracker = this;
    // Constructing any tracker clears the flag that all trackers share.
    double_click_seen = false;
}

click_tracker::~click_tracker() {
    // Only the registered tracker unregisters, so destroying an older tracker leaves a newer one
    // in place.
    if (current_tracker == this) current_tracker = nullptr;
}

click_tracker* click_tracker::click_tracker_instance() {
    return current_tracker;
}

// From (0,0) to (3,4) the squares sum to 25 and the root is 5. The sum saturates rather than
// wrapping, and the float root is truncated to whole pixels.
long long click_tracker::distance(long long x1, long long y1, long long x2, long long y2) {
    const std::uint64_t a = square(x2 - x1);
    const std::uint64_t b = square(y2 - y1);
    const std::uint64_t sum = a > std::numeric_limits<std::uint64_t>::max() - b
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : a + b;
    return static_cast<long long>(std::sqrt(static_cast<float>(sum)));
}

bool click_tracker::close(long long x1, long long y1, long long x2, long long y2) {
    return distance(x1, y1, x2, y2) <= 4;
}

void click_tracker::reset() {
    current_tracker = this;
    pending_click = 0;
    click_time.set(0.25);
    double_click_time.set(0.8);
}

void click_tracker::mouse_moved() {
    moved.fire();
    if (button_down) dragged.fire();
}

void click_tracker::mouse_down() {
    pressed.fire();
    press_x = x;
    press_y = y;
    const timeval now = clock_->now();
    // A second press completes a double click when it comes within double_click_time of the first
    // and lands within 4 pixels of it. pending_click is cleared, so a third press starts a new
    // pair.
    if (pending_click == 1) {
        double_click_watch.stop(now);
        if (double_click_watch.accumulated <= double_click_time.value &&
            close(x, y, first_x, first_y)) {
            double_click_seen = true;
            pending_click = 0;
            double_click_watch.accumulated = 0;
            press_watch.start(now);
            return;
        }
    }
    // Otherwise this press starts a new possible pair, timed from now and placed here.
    double_click_seen = false;
    double_click_watch.accumulated = 0;
    double_click_watch.start(now);
    pending_click = 1;
    first_x = x;
    first_y = y;
    press_watch.start(now);
}

void click_tracker::mouse_up() {
    released.fire();
    // The press lasted what the watch had gathered plus this run, from its start to now.
    const timeval now = clock_->now();
    // The watch is stopped by hand so that the press length is computed here. With click_time
    // 0.25, a 0.2-second press released 3 pixels from where it began fires clicked.
    press_watch.stop_time = now;
    press_watch.running.set(false);
    const double lasted =
        press_watch.accumulated + stopwatch::seconds_between(press_watch.start_time, now);
    press_watch.accumulated = 0;
    if (double_click_seen) {
        double_clicked.fire();
    } else if (lasted <= click_time.value && close(x, y, press_x, press_y)) {
        clicked.fire();
    }
}

void click_tracker::record_position() {
    position_recorded.fire();
    press_x = x;
    press_y = y;
}

}  // namespace osb
