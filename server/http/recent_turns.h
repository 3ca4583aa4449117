// osb::recent_turns: the clients (client_key) that had their turn at a place a moment ago:
// placed, let go, or turned away at a full house. A newcomer from an address not among them
// is new to the house and goes before them (connection_places.h). Bounded: past its most, the
// longest remembered is forgotten first, which makes it look new to the house again and costs
// nothing else. Used on the loop thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace osb {

class recent_turns {
  public:
    using clock = std::chrono::steady_clock;

    // Remembers each client for `remembered` after its last turn, `most` of them at most.
    recent_turns(clock::duration remembered, std::size_t most);

    void note(const std::string& key, clock::time_point now);
    // Whether the client had its turn within the time remembered before `now`.
    [[nodiscard]] bool had_turn(std::string_view key, clock::time_point now);

  private:
    void forget(clock::time_point now);

    clock::duration remembered_;
    std::size_t most_;
    std::unordered_map<std::string, clock::time_point> last_;
    std::set<std::pair<clock::time_point, std::string>> by_time_;  // the same, by their times
};

}  // namespace osb
