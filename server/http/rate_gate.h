// osb::rate_gate: lets an action through at most once per interval (the failed-authorization
// notice, so that a client guessing tokens cannot flood the desktop); osb::address_log_gate does
// the same for each client (the log lines of refused clients). Safe across threads.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace osb {

class rate_gate {
  public:
    using clock = std::chrono::steady_clock;

    explicit rate_gate(clock::duration interval) : interval_(interval) {}

    // True, and the gate closes for one interval from now, when the last passage lies at
    // least one interval back (or there was none).
    [[nodiscard]] bool pass(clock::time_point now = clock::now()) {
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

// Per client, whether a line may be logged now: at most once per interval. It remembers a
// bounded number of clients; under a flood of new ones, those it has no room for are not
// logged until the ones it remembers are an interval old.
class address_log_gate {
  public:
    using clock = std::chrono::steady_clock;

    explicit address_log_gate(clock::duration interval, std::size_t most_clients = 4096)
        : interval_(interval), most_clients_(most_clients) {}

    [[nodiscard]] bool pass(const std::string& client, clock::time_point now = clock::now());
    // How many clients it remembers now.
    std::size_t remembered() const;

  private:
    mutable std::mutex mutex_;
    clock::duration interval_;
    std::size_t most_clients_;
    std::unordered_map<std::string, clock::time_point> last_;
    std::optional<clock::time_point> swept_;
};

}  // namespace osb
