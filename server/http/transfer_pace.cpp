#include "server/http/transfer_pace.h"

#include <algorithm>

namespace osb {

void transfer_pace::moved(std::size_t total, clock::time_point now) {
    if (total > moved_) {
        moved_ = total;
        progressed_ = now;
    }
}

bool transfer_pace::behind(clock::time_point now) const {
    if (bounds_.stall.count() > 0 && now - progressed_ >= bounds_.stall) return true;
    return below_floor(now, bounds_.grace);
}

bool transfer_pace::below_floor(clock::time_point now, clock::duration after) const {
    if (bounds_.floor == 0) return false;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_);
    if (elapsed <= after) return false;
    // moved / elapsed below the floor, without overflow: both sides in bytes·milliseconds.
    const long double have = static_cast<long double>(moved_) * 1000.0L;
    const long double want =
        static_cast<long double>(bounds_.floor) * static_cast<long double>(elapsed.count());
    return have < want;
}

transfer_pace::clock::time_point transfer_pace::below_floor_from(clock::duration after) const {
    if (bounds_.floor == 0) return clock::time_point::max();
    // The first whole millisecond past `after` at which moved / elapsed is below the floor.
    const auto after_ms = std::chrono::duration_cast<std::chrono::milliseconds>(after).count();
    const long double need =
        static_cast<long double>(moved_) * 1000.0L / static_cast<long double>(bounds_.floor);
    const long double first = std::max(static_cast<long double>(after_ms), need) + 1.0L;
    // Beyond any time the clock can name: never.
    if (first > static_cast<long double>(24LL * 3600 * 1000 * 365 * 100))
        return clock::time_point::max();
    return start_ + std::chrono::milliseconds(static_cast<long long>(first));
}

void transfer_pace::held_for(clock::duration time) {
    if (time <= clock::duration::zero()) return;
    start_ += time;
    progressed_ += time;
}

}  // namespace osb
