#include "server/http/transfer_pace.h"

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

void transfer_pace::held_for(clock::duration time) {
    if (time <= clock::duration::zero()) return;
    start_ += time;
    progressed_ += time;
}

}  // namespace osb
