#include "server/http/rate_gate.h"

namespace osb {

bool address_log_gate::pass(const std::string& client, clock::time_point now) {
    std::lock_guard lock(mutex_);
    auto it = last_.find(client);
    if (it != last_.end()) {
        if (now - it->second < interval_) return false;
        it->second = now;
        return true;
    }
    if (last_.size() >= most_clients_) {
        // Full: forget the clients last logged an interval ago or longer, at most once an
        // interval, so that a flood costs no sweep per line.
        if (swept_ && now - *swept_ < interval_) return false;
        swept_ = now;
        std::erase_if(last_, [&](const auto& entry) { return now - entry.second >= interval_; });
        if (last_.size() >= most_clients_) return false;
    }
    last_.emplace(client, now);
    return true;
}

std::size_t address_log_gate::remembered() const {
    std::lock_guard lock(mutex_);
    return last_.size();
}

}  // namespace osb
