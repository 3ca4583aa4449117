// osb::rate_gate: lets an action through at most once per interval (the failed-authorization
// notice, so that a client guessing tokens cannot flood the desktop). Safe across threads.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>

namespace osb {

class rate_gate {
  public:
    using clock = std::chrono::steady_clock;

    explicit rate_gate(clock::duration interval) : interval_(interval) {}

    // True, and the gate closes for one interval from now, when the last passage lies at
    // least one interval back (or there was none).
    bool pass(clock::time_point now = clock::now()) {
        std::lock_guard lock(mutex_);
        if (last_ && now - *last_ < interval_) return false;
        last_ = now;
        return true;
    }

  private:
    std::mutex mutex_;
    clock::duration interval_;
    std::optional<clock::time_point> last_;
};

}  // namespace osb
