// The clients that had their turn a moment ago, of recent_turns.h.
#include "server/http/recent_turns.h"

namespace osb {

recent_turns::recent_turns(clock::duration remembered, std::size_t most)
    : remembered_(remembered), most_(most == 0 ? 1 : most) {}

void recent_turns::note(const std::string& key, clock::time_point now) {
    forget(now);
    auto [at, added] = last_.try_emplace(key, now);
    if (!added) {
        by_time_.erase({at->second, key});
        at->second = now;
    }
    by_time_.emplace(now, key);
    // Past its most, the longest remembered is forgotten first.
    while (last_.size() > most_) {
        last_.erase(by_time_.begin()->second);
        by_time_.erase(by_time_.begin());
    }
}

bool recent_turns::had_turn(std::string_view key, clock::time_point now) {
    forget(now);
    return last_.find(std::string(key)) != last_.end();
}

void recent_turns::forget(clock::time_point now) {
    while (!by_time_.empty() && now - by_time_.begin()->first >= remembered_) {
        last_.erase(by_time_.begin()->second);
        by_time_.erase(by_time_.begin());
    }
}

}  // namespace osb
