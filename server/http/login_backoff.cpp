// The back-off of clients that send wrong tokens: one record per client, a shared one for
// those there is no room for, and a shared rate of refusals.
#include "server/http/login_backoff.h"

#include <algorithm>

namespace osb {

login_backoff::login_backoff(backoff_settings settings)
    : settings_(settings), refusals_left_(std::max(1, settings.shared_burst)) {}

bool login_backoff::count(record& r, clock::time_point now) {
    // Quiet for a window after its last delay (or since its first wrong token): afresh.
    if (r.failures == 0 || now >= std::max(r.held_until, r.window_start) + settings_.window)
        r = record{0, now, {}, now};
    ++r.failures;
    if (r.failures <= settings_.free_failures) return false;
    const bool first = r.delay == clock::duration::zero();
    r.delay = first ? clock::duration(settings_.first_delay)
                    : std::min<clock::duration>(r.delay * 2, settings_.longest_delay);
    r.held_until = now + r.delay;
    return first;
}

bool login_backoff::failed(const std::string& client, clock::time_point now) {
    std::lock_guard lock(mutex_);
    auto it = clients_.find(client);
    if (it == clients_.end()) {
        if (!make_room(now)) return count(unremembered_, now);
        it = clients_.emplace(client, record{}).first;
    }
    return count(it->second, now);
}

login_backoff::clock::time_point login_backoff::held_until(const std::string& client) const {
    std::lock_guard lock(mutex_);
    auto it = clients_.find(client);
    return it == clients_.end() ? clock::time_point() : it->second.held_until;
}

login_backoff::clock::time_point login_backoff::wait_until(const std::string& client,
                                                           bool asks_token,
                                                           clock::time_point now) {
    std::lock_guard lock(mutex_);
    auto good = good_.find(client);
    // Past the shared rate, not past its own record: behind a shared address a guesser's
    // wrong tokens hold everyone there alike.
    const bool refused = asks_token && (good == good_.end() || now >= good->second + settings_.good_for);
    auto it = clients_.find(client);
    if (it != clients_.end()) {
        if (it->second.held_until > now) return it->second.held_until;
    } else if (refused && unremembered_.held_until > now) {
        return unremembered_.held_until;
    }
    if (!refused) return clock::time_point();
    clock::time_point next;
    return take_refusal(now, next) ? clock::time_point() : next;
}

bool login_backoff::take_refusal(clock::time_point now, clock::time_point& next) {
    const double burst = std::max(1, settings_.shared_burst);
    const auto interval =
        std::max<clock::duration>(settings_.shared_interval, std::chrono::milliseconds(1));
    if (now > refilled_) {
        refusals_left_ = std::min(
            burst, refusals_left_ + std::chrono::duration<double>(now - refilled_) / interval);
        refilled_ = now;
    }
    if (refusals_left_ >= 1) {
        refusals_left_ -= 1;
        return true;
    }
    next = now + std::chrono::duration_cast<clock::duration>((1 - refusals_left_) * interval);
    return false;
}

void login_backoff::succeeded(const std::string& client, clock::time_point now) {
    std::lock_guard lock(mutex_);
    auto it = good_.find(client);
    const bool known = it != good_.end() && now < it->second + settings_.good_for;
    // A client not known good took its turn in the shared rate to get here; its token was
    // right, so the turn goes back: only wrong tokens spend the rate. (Two requests of one new
    // client at once give back one turn: the rate is only ever spent more, never less.)
    if (!known) refusals_left_ = std::min<double>(std::max(1, settings_.shared_burst),
                                                  refusals_left_ + 1);
    if (it != good_.end()) {
        it->second = now;
        return;
    }
    if (good_.size() >= std::max<std::size_t>(1, settings_.most_good_clients)) {
        std::erase_if(good_, [&](const auto& entry) {
            return now >= entry.second + settings_.good_for;
        });
    }
    if (good_.size() >= std::max<std::size_t>(1, settings_.most_good_clients)) {
        good_.erase(std::min_element(good_.begin(), good_.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        }));
    }
    good_.emplace(client, now);
}

bool login_backoff::known_good(const std::string& client, clock::time_point now) const {
    std::lock_guard lock(mutex_);
    auto it = good_.find(client);
    return it != good_.end() && now < it->second + settings_.good_for;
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
    if (clients_.size() < settings_.most_clients) return true;
    // Still full: the one whose hold ended longest ago goes (it has had its wait); while every
    // one is held, none.
    auto oldest = clients_.end();
    for (auto it = clients_.begin(); it != clients_.end(); ++it) {
        if (it->second.held_until > now) continue;
        if (oldest == clients_.end() || it->second.held_until < oldest->second.held_until)
            oldest = it;
    }
    if (oldest == clients_.end()) return false;
    clients_.erase(oldest);
    return true;
}

}  // namespace osb
