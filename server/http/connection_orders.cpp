// The connection loop's records kept in the orders its decisions ask for: the waiting room and
// the connections that may give way in the place policy's (place_index.h), the deadlines of
// those arriving and the holds by when they began; and from when a connection makes no progress.
#include "server/http/connection_loop.h"
#include "server/http/connection_loop_parts.h"

namespace osb {

void connection_loop::sync_places() {
    std::vector<std::pair<std::string, int>> changed;
    {
        std::lock_guard lock(counts_mutex_);
        if (places_changed_.empty()) return;
        changed.reserve(places_changed_.size());
        for (std::string& key : places_changed_) {
            const int places = places_of(key);
            changed.emplace_back(std::move(key), places);
        }
        places_changed_.clear();
    }
    for (const auto& [key, places] : changed) {
        waiting_index_.set_places(key, places);
        sending_index_.set_places(key, places);
    }
}

void connection_loop::enter_waiting(std::unique_ptr<newcomer> item) {
    const int places = places_held(item->key);
    waiting_index_.add({item->fd.get(), item->key, item->known, item->what, item->since,
                        item->order, item->reopened},
                       places);
    const int fd = item->fd.get();
    waiting_[fd] = std::move(item);
}

void connection_loop::now_known(const std::string& key) {
    // Known by its address alone: its newcomers still waiting are a known client's too, never
    // giving way to a stranger's nor taking their turn behind strangers.
    for (const int fd : waiting_index_.set_known(key)) {
        if (auto at = waiting_.find(fd); at != waiting_.end()) at->second->known = true;
    }
}

std::unique_ptr<connection_loop::newcomer> connection_loop::leave_waiting(int fd) {
    auto at = waiting_.find(fd);
    if (at == waiting_.end()) return nullptr;
    std::unique_ptr<newcomer> item = std::move(at->second);
    waiting_.erase(at);
    waiting_index_.remove(fd);
    return item;
}

int connection_loop::still_of(const std::string& key, clock_type::time_point now) {
    // A waiter is counted once it has waited as long as a silent connection may before it gives
    // way: its bytes may still be on their way. At most one more than any bound of places.
    static constexpr int most = 64;
    return waiting_index_.unfinished_of(key, now - limits_.evictable_silence, most) +
           sending_index_.stalled_count(key, now);
}

clock_type::time_point connection_loop::stalled_at(const arriving& incoming) const {
    // Silent for a while, whatever it is waiting for.
    const clock_type::time_point silent = incoming.heard + limits_.evictable_silence;
    const IncomingRequest& request = incoming.request;
    // A head still coming in past its grace: bytes trickling in are no progress.
    if (!request.headArrived()) return std::min(silent, incoming.accepted + limits_.head_grace);
    // A body behind its pace, grace or not.
    if (incoming.body_pace && !incoming.held && !incoming.waits_for_answers && !request.whole()) {
        transfer_pace pace = *incoming.body_pace;
        pace.moved(request.peek().body.bytes.size(), incoming.heard);
        return std::min(silent, pace.below_floor_from(limits_.evictable_silence));
    }
    return silent;
}

void connection_loop::index_progress(const arriving& incoming) {
    const int fd = incoming.fd.get();
    if (incoming.token) {
        sending_index_.remove(fd);
        return;
    }
    // Still sending, it takes turns; held back or waiting for answer room, its request has
    // come as far as it goes for now.
    const bool turns = !incoming.held && !incoming.waits_for_answers;
    sending_index_.put({fd, incoming.key, incoming.serial, incoming.reads <= 1, incoming.heard,
                        stalled_at(incoming), incoming.known, turns, incoming.accepted},
                       places_held(incoming.key));
}

void connection_loop::index_deadline(const arriving& incoming, bool in) {
    if (incoming.deadline == clock_type::time_point::max()) return;
    if (in) {
        deadlines_.emplace(incoming.deadline, incoming.serial);
    } else {
        deadlines_.erase({incoming.deadline, incoming.serial});
    }
}

void connection_loop::set_deadline(arriving& incoming, clock_type::time_point deadline) {
    if (!incoming.paused) index_deadline(incoming, false);
    incoming.deadline = deadline;
    if (!incoming.paused) index_deadline(incoming, true);
}

void connection_loop::set_held(arriving& incoming, bool held, clock_type::time_point now) {
    if (held == incoming.held) return;
    if (held) {
        incoming.held_since = now;
        held_.emplace(now, incoming.serial);
    } else {
        held_.erase({incoming.held_since, incoming.serial});
    }
    incoming.held = held;
}

}  // namespace osb
