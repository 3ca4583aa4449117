// The per-kind bound on log lines: a bucket of lines that fills again with time.
#include "foundation/log_limit.h"

#include <algorithm>
#include <string>

namespace osb {

bool log_limit::pass(std::size_t& left_out, clock::time_point now) {
    std::lock_guard lock(mutex_);
    // The first call finds the bucket unbegun and fills it to burst.
    if (tokens_ < 0) {
        tokens_ = burst_;
    } else if (now > last_ && interval_.count() > 0) {
        // The refill is elapsed time over interval, capped at burst: with burst 10 and 500 ms, an
        // empty bucket holds 2.4 tokens 1.2 s later. A zero interval never refills.
        tokens_ = std::min<double>(
            burst_, tokens_ + std::chrono::duration<double>(now - last_) / interval_);
    }
    // last_ never moves back, so an earlier now cannot refill the same span twice.
    last_ = std::max(last_, now);
    if (tokens_ < 1) {
        ++left_out_;
        return false;
    }
    tokens_ -= 1;
    left_out = left_out_;
    left_out_ = 0;
    return true;
}

std::size_t log_limit::left_out() const {
    std::lock_guard lock(mutex_);
    return left_out_;
}

void log_limit::log(log_level level, std::string_view subsystem, std::string_view text) {
    if (!log_enabled(level)) return;
    std::size_t left_out = 0;
    if (!pass(left_out)) return;
    if (left_out == 0) {
        osb::log(level, subsystem, text);
        return;
    }
    // The count is told once and starts again from zero.
    osb::log(level, subsystem,
             std::string(text) + " (" + std::to_string(left_out) + " more like it were left out)");
}

}  // namespace osb
