#include "server/http/login_backoff.h"

#include <algorithm>

namespace osb {

bool login_backoff::failed(const std::string& client, clock::time_point now) {
    std::lock_guard lock(mutex_);
    auto it = clients_.find(client);
    if (it == clients_.end()) {
        if (!make_room(now)) return false;
        it = clients_.emplace(client, record{0, now, {}, now}).first;
    }
    record& r = it->second;
    // Quiet for a window after its last delay (or since its first wrong token): afresh.
    if (now >= std::max(r.held_until, r.window_start) + settings_.window) r = record{0, now, {}, now};
    ++r.failures;
    if (r.failures <= settings_.free_failures) return false;
    const bool first = r.delay == clock::duration::zero();
    r.delay = first ? clock::duration(settings_.first_delay)
                    : std::min<clock::duration>(r.delay * 2, settings_.longest_delay);
    r.held_until = now + r.delay;
    return first;
}

login_backoff::clock::time_point login_backoff::held_until(const std::string& client) const {
    std::lock_guard lock(mutex_);
    auto it = clients_.find(client);
    return it == clients_.end() ? clock::time_point() : it->second.held_until;
}

std::size_t login_backoff::remembered() const {
    std::lock_guard lock(mutex_);
    return clients_.size();
}

bool login_backoff::make_room(clock::time_point now) {
    if (clients_.size() < settings_.most_clients) return true;
    std::erase_if(clients_, [&](const auto& entry) {
        const record& r = entry.second;
        return now >= std::max(r.held_until, r.window_start) + settings_.window;
    });
    return clients_.size() < settings_.most_clients;
}

}  // namespace osb
