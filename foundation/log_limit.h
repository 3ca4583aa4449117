// osb::log_limit: for lines that others decide how often we write (a client's requests, its
// refusals and evictions): at most a few lines a second of one kind, the rest counted and the
// count told with the next line that passes, so that no flood of requests floods the log.
// One object per kind of line; safe across threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string_view>

#include "foundation/log.h"

namespace osb {

class log_limit {
  public:
    using clock = std::chrono::steady_clock;

    // Up to `burst` lines at once, then one more each `interval`.
    explicit log_limit(int burst = 10, clock::duration interval = std::chrono::milliseconds(500))
        : burst_(burst), interval_(interval) {}
    log_limit(const log_limit&) = delete;
    log_limit& operator=(const log_limit&) = delete;

    // Logs the line when its kind has room now, else counts it as left out.
    void log(log_level level, std::string_view subsystem, std::string_view text);
    // Whether a line may be written now; when true, `left_out` is how many were not since
    // the last one that was (and the count starts again).
    [[nodiscard]] bool pass(std::size_t& left_out, clock::time_point now = clock::now());
    // Lines left out since the last one written.
    std::size_t left_out() const;

  private:
    mutable std::mutex mutex_;
    int burst_;
    clock::duration interval_;
    double tokens_ = -1;  // below zero: not begun, full
    clock::time_point last_;
    std::size_t left_out_ = 0;
};

}  // namespace osb
