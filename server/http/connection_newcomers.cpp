// The connection loop's newcomers: accepting them, deciding each at once (placed, left to wait
// in the waiting room, or closed) and making room for them, carrying out what the place policy
// (connection_places.h) decides.
#include "server/http/connection_loop.h"
#include "server/http/connection_loop_parts.h"
#include "server/http/request_head.h"

namespace osb {

void connection_loop::pause_accepting() {
    osb::log(osb::log_level::error, "server", "Out of file descriptors");
    accept_paused_ = true;
    resume_accepting_ = clock_type::now() + std::chrono::milliseconds(200);
    for (const unique_fd& listener : listeners_)
        (void)watch(epoll_.get(), listener.get(), 0, 0, EPOLL_CTL_MOD);
}

void connection_loop::resume_accepting() {
    accept_paused_ = false;
    for (const unique_fd& listener : listeners_)
        (void)watch(epoll_.get(), listener.get(), 0, EPOLLIN, EPOLL_CTL_MOD);
}

void connection_loop::accept_from(int listener) {
    // A bounded batch: under a flood of connections the loop still reads the ones it holds
    // (the listener stays readable and is taken up again at once). Every newcomer is decided
    // now: none is left in the listening queue, where a known client would wait behind
    // strangers.
    for (int batch = 0; batch < 64; ++batch) {
        auto item = std::make_unique<newcomer>();
        socklen_t length = sizeof item->address;
        item->fd = unique_fd(::accept4(listener, reinterpret_cast<sockaddr*>(&item->address),
                                       &length, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!item->fd) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // Out of descriptors: stop listening for a moment rather than spin.
            if (errno == EMFILE || errno == ENFILE) pause_accepting();
            return;  // EAGAIN: all taken
        }
        item->serial = next_serial_ = next_connection_serial(next_serial_);
        item->key = client_key(item->address);
        item->known = policy_.known && policy_.known(item->key);
        item->since = clock_type::now();
        item->reopened = !item->known && turns_.had_turn(item->key, item->since);
        decide(std::move(item));
    }
}

void connection_loop::decide(std::unique_ptr<newcomer> item) {
    // Strangers wait behind those already waiting; a known client goes ahead of them.
    if (!waiting_.empty()) admit_waiting();
    // A known client's newcomer is placed by what it has sent (connection_places.h).
    if (item->known) item->what = what_has_come(item->fd.get());
    if (item->known || waiting_.empty()) (void)try_place(item);
    if (!item) return;
    // Not placed and not closed: it waits for a place, by what it has sent. A stranger that has
    // sent nothing yet is decided by its first bytes, which may come a moment after its
    // connection (a phone app's request does): held for them, a few at a time, rather than
    // waiting as a silent one that any newcomer may take the place of.
    item->what = what_has_come(item->fd.get());
    if (!item->known && item->what == places::waiter::sent::nothing && put_off(item)) return;
    wait_for_place(std::move(item));
}

connection_loop::room connection_loop::try_place(std::unique_ptr<newcomer>& item) {
    const room found = make_room(item->key, item->known, item->what);
    if (found == room::made) {
        if (!admit(item->key, item->known)) return room::none;
        begin_arriving(std::move(item));
        return room::made;
    }
    if (found == room::own_places_served) {
        // A known client's newcomer that has sent nothing yet is decided by its first bytes.
        if (item->known && !item->watched && item->what == places::waiter::sent::nothing &&
            put_off(item))
            return room::none;
        if (refusals_.pass(item->key))
            refusal_lines_.log(
                osb::log_level::warning, "server",
                "Too many connections: closed one from " + address_text(item->address));
        item.reset();  // closed at once
    }
    return found;
}

places::waiter::sent connection_loop::what_has_come(int fd) {
    // Looked at, not taken: it is read once placed.
    peek_buffer_.resize(limits_.max_head_size);
    const ssize_t n = ::recv(fd, peek_buffer_.data(), peek_buffer_.size(), MSG_PEEK | MSG_DONTWAIT);
    if (n <= 0) return places::waiter::sent::nothing;
    const std::string_view bytes(peek_buffer_.data(), static_cast<std::size_t>(n));
    return findHeadEnd(bytes) != std::string_view::npos ? places::waiter::sent::whole_head
                                                        : places::waiter::sent::part;
}

int connection_loop::waiting_victim_for(const newcomer& item) {
    const auto now = clock_type::now();
    sync_places();
    const int places = places_held(item.key);
    const places::arrival coming{item.known, places + waiting_index_.waiters_of(item.key),
                                 item.what, still_of(item.key, now),
                                 !item.known && !item.reopened && places == 0};
    for (;;) {
        const int victim = waiting_index_.victim(coming, item.key, now, limits_.head_grace);
        if (victim < 0) return -1;
        // More of it may have come than was seen: then it is asked again with what has.
        newcomer& chosen = *waiting_.at(victim);
        const places::waiter::sent what = what_has_come(victim);
        if (what == chosen.what) return victim;
        chosen.what = what;
        waiting_index_.set_what(victim, what);
    }
}

bool connection_loop::known_may_wait(const newcomer& item) const {
    if (waiting_index_.waiters_of(item.key) >= most_known_whole_waiting_) return false;
    if (item.what == places::waiter::sent::whole_head) return true;
    return waiting_index_.unfinished_of(item.key, clock_type::time_point::max(),
                                        most_known_waiting_) < most_known_waiting_;
}

int connection_loop::own_waiter_for(const newcomer& item) {
    for (;;) {
        const int last = waiting_index_.last_of(item.key);
        if (last < 0) return -1;
        // More of it may have come than was seen: then it is asked again with what has.
        newcomer& chosen = *waiting_.at(last);
        const places::waiter::sent what = what_has_come(last);
        if (what == chosen.what) return places::own_waiter_gives_way(what, item.what) ? last : -1;
        chosen.what = what;
        waiting_index_.set_what(last, what);
    }
}

void connection_loop::wait_for_place(std::unique_ptr<newcomer> item) {
    // A known client's waiters never give way to others: it has at most its share of the room,
    // whoever holds its address (known_may_wait). There, one of its own that sent less gives
    // way, or the newcomer is closed.
    if (item->known && !known_may_wait(*item)) {
        const int own = own_waiter_for(*item);
        if (own < 0) {
            if (refusals_.pass(item->key))
                refusal_lines_.log(
                    osb::log_level::warning, "server",
                    "Too many connections: closed one from " + address_text(item->address));
            return;  // closed as it goes
        }
        (void)leave_waiting(own);
    }
    if (waiting_.size() >= most_waiting_) {
        // The room is full: a waiter gives way (connection_places.h), or the newcomer is closed,
        // unless its client holds nothing that makes no progress (a new address holds nothing)
        // and a placed connection making no progress gives way to it.
        const int victim = waiting_victim_for(*item);
        if (victim < 0) {
            if (!item->known && still_of(item->key, clock_type::now()) == 0) {
                if (try_place(item) == room::made) return;
            }
            if (!item) return;
            // Its bytes may be on their way: decided again once they come, or soon after.
            if (item->what == places::waiter::sent::nothing && put_off(item)) return;
            if (!item->known) turns_.note(item->key, clock_type::now());
            if (refusals_.pass(item->key))
                eviction_lines_.log(
                    osb::log_level::warning, "server",
                    "The server is full: closed a connection from " + address_text(item->address));
            return;  // closed as it goes
        }
        const newcomer& gone = *waiting_.at(victim);
        if (!gone.known) turns_.note(gone.key, clock_type::now());
        if (refusals_.pass(gone.key))
            eviction_lines_.log(osb::log_level::warning, "server",
                                "The server is full: closed a waiting connection from " +
                                    address_text(gone.address));
        (void)leave_waiting(victim);
    }
    // Watched for what comes until its head is whole, and for its client's end.
    const bool whole = item->what == places::waiter::sent::whole_head;
    item->watching_input = !whole;
    if (!watch(epoll_.get(), item->fd.get(), item->serial,
               (whole ? 0u : EPOLLIN) | EPOLLRDHUP | EPOLLET, EPOLL_CTL_ADD))
        return;
    item->watched = true;
    item->order = next_waiting_++;
    enter_waiting(std::move(item));
    // A place freed by a request thread wakes the loop for them.
    waiting_for_room_ = true;
}

void connection_loop::waiting_event(int fd, std::uint32_t events) {
    newcomer& w = *waiting_.at(fd);
    // Reset, or its connection shut both ways: its client has gone, it waits no more.
    if ((events & (EPOLLERR | EPOLLHUP)) != 0) {
        (void)leave_waiting(fd);
        return;
    }
    w.what = what_has_come(fd);
    // One that sent its request and then ended its side still waits for its answer.
    if ((events & EPOLLRDHUP) != 0 && w.what == places::waiter::sent::nothing) {
        (void)leave_waiting(fd);
        return;
    }
    waiting_index_.set_what(fd, w.what);
    // Once its head is whole, only its client's end is watched for.
    if (w.watching_input && w.what == places::waiter::sent::whole_head) {
        w.watching_input = false;
        (void)watch(epoll_.get(), fd, w.serial, EPOLLRDHUP | EPOLLET, EPOLL_CTL_MOD);
    }
}

bool connection_loop::put_off(std::unique_ptr<newcomer>& item) {
    if (item->put_off) return false;
    // A few of one client's at most, so that one address's silent connections leave the rest
    // to others.
    const auto own = std::count_if(put_off_.begin(), put_off_.end(),
                                   [&](const auto& held) { return held.second->key == item->key; });
    if (own >= places::few_kept) return false;
    // All held: a stranger's held whose address had its turn a moment ago may give way
    // (connection_places.h); it is decided now, with what it has sent, once the newcomer is held.
    std::unique_ptr<newcomer> gives_way;
    if (put_off_.size() >= most_put_off_) {
        const int victim = held_victim_for(*item);
        if (victim < 0) return false;
        gives_way = leave_put_off(victim);
    }
    const bool held =
        watch(epoll_.get(), item->fd.get(), item->serial, EPOLLIN | EPOLLRDHUP, EPOLL_CTL_ADD);
    if (held) {
        item->watched = true;
        item->put_off = true;
        const int fd = item->fd.get();
        put_off_[fd] = std::move(item);
    }
    if (gives_way) decide(std::move(gives_way));
    return held;
}

int connection_loop::held_victim_for(const newcomer& item) {
    const bool first_claim = item.known || (!item.reopened && places_held(item.key) == 0);
    if (!first_claim) return -1;
    std::vector<places::held> hold;
    hold.reserve(put_off_.size());
    for (const auto& [fd, held] : put_off_)
        hold.push_back(
            {.id = fd, .known = held->known, .reopened = held->reopened, .order = held->serial});
    return places::held_victim(first_claim, hold);
}

std::unique_ptr<connection_loop::newcomer> connection_loop::leave_put_off(int fd) {
    auto at = put_off_.find(fd);
    if (at == put_off_.end()) return nullptr;
    std::unique_ptr<newcomer> item = std::move(at->second);
    put_off_.erase(at);
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
    item->watched = false;
    // Its client may have shown the token meanwhile, on another of its connections.
    item->known = item->known || (policy_.known && policy_.known(item->key));
    return item;
}

void connection_loop::put_off_event(int fd, std::uint32_t events) {
    // Reset, or its connection shut both ways: its client has gone. One that only ended its
    // sending is decided with what it sent.
    if ((events & (EPOLLERR | EPOLLHUP)) != 0) {
        put_off_.erase(fd);
        return;
    }
    decide_again(fd);
}

void connection_loop::decide_put_off() {
    // Those whose bytes have not come within a silent connection's time are decided now.
    const auto now = clock_type::now();
    std::vector<int> due;
    for (const auto& [fd, item] : put_off_) {
        if (now - item->since >= limits_.evictable_silence) due.push_back(fd);
    }
    for (const int fd : due) decide_again(fd);
}

void connection_loop::decide_again(int fd) {
    std::unique_ptr<newcomer> item = leave_put_off(fd);
    if (item) decide(std::move(item));  // placed, waiting, or now closed
}

void connection_loop::admit_waiting() {
    const auto now = clock_type::now();
    // Those that waited as long as a head may take are closed (not a known client's whose
    // request has come whole: it waits for its place).
    while (const places::waiting_index::member* oldest = waiting_index_.oldest()) {
        if (now - oldest->since < limits_.head_time) break;
        (void)leave_waiting(oldest->id);
    }
    // Clients at their own bound wait for their own to finish; the rest go on.
    std::unordered_set<std::string> passed;
    for (;;) {
        sync_places();
        // The first in line (connection_places.h).
        const int fd = waiting_index_.first_in_line(passed);
        if (fd < 0) break;
        std::unique_ptr<newcomer> item = leave_waiting(fd);
        std::string key = item->key;
        const room found = try_place(item);
        if (!item) continue;  // placed, or refused
        enter_waiting(std::move(item));
        // No place for the first in line: none for those after it either, for now.
        if (found == room::none) break;
        passed.insert(std::move(key));
    }
    if (!waiting_.empty()) waiting_for_room_ = true;
}

void connection_loop::begin_arriving(std::unique_ptr<newcomer> item) {
    auto incoming = std::make_unique<arriving>(limits_.max_head_size);
    incoming->fd = std::move(item->fd);
    incoming->address = address_text(item->address);
    incoming->key = std::move(item->key);
    incoming->known = item->known;
    incoming->serial = item->serial;
    incoming->accepted = clock_type::now();
    incoming->heard = incoming->accepted;
    if (!incoming->known) turns_.note(incoming->key, incoming->accepted);
    if (!watch(epoll_.get(), incoming->fd.get(), incoming->serial, EPOLLIN | EPOLLRDHUP,
               item->watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD)) {
        release(incoming->key);
        return;
    }
    const int incoming_fd = incoming->fd.get();
    by_age_[incoming->serial] = incoming_fd;
    ++arriving_per_key_[incoming->key];
    arriving& placed = *incoming;
    arriving_[incoming_fd] = std::move(incoming);
    // Its head is due within its time from its connection; a known client's whole request,
    // which may have waited longer for its place, is read now, its time running from here.
    const bool whole = item->known && item->what == places::waiter::sent::whole_head;
    set_deadline(placed, (whole ? placed.accepted : item->since) + limits_.head_time);
    index_progress(placed);
}

bool connection_loop::read_before_letting_go(int fd) {
    arriving& incoming = *arriving_.at(fd);
    // One held back or waiting for answers has come as far as it goes for now.
    if (incoming.held || incoming.waits_for_answers || incoming.paused) return false;
    IncomingRequest& request = incoming.request;
    const bool head_before = request.headArrived();
    char buffer[16384];
    // Only what the loop would take of it now: its head, or the body it was let send.
    while (!request.whole() && (!request.headArrived() || (incoming.let_go && incoming.has_room))) {
        const ssize_t n =
            ::recv(fd, buffer, std::min(sizeof buffer, request.wanted()), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        incoming.heard = clock_type::now();
        if (!request.add(std::string_view(buffer, static_cast<std::size_t>(n))) &&
            request.headArrived())
            incoming.progressed = incoming.heard;
    }
    index_progress(incoming);
    if (!request.whole() && (head_before || !request.headArrived())) return false;
    // The loop goes on with it once the decision at hand is carried out.
    read_later_.push_back(incoming.serial);
    return true;
}

void connection_loop::read_put_off() {
    std::vector<std::uint64_t> serials;
    serials.swap(read_later_);
    for (const std::uint64_t serial : serials) {
        auto at = by_age_.find(serial);
        if (at != by_age_.end() && !arriving_.at(at->second)->held) read_from(at->second);
    }
}

connection_loop::room connection_loop::make_room(const std::string& key, bool known,
                                                 places::waiter::sent what) {
    const bool whole = what == places::waiter::sent::whole_head;
    const bool known_asking = known && what != places::waiter::sent::nothing;
    const places::client_bounds bounds{limits_.per_address, limits_.arriving_per_address};
    // Connections whose requests went on with what they had sent: not let go.
    std::unordered_set<int> spared;
    for (;;) {
        sync_places();
        places::client_counts mine;
        bool free_place = false;
        {
            std::lock_guard lock(counts_mutex_);
            mine.places = places_of(key);
            free_place = has_place(open_, known_open_, known);
        }
        auto found = arriving_per_key_.find(key);
        mine.arriving = found == arriving_per_key_.end() ? 0 : found->second;
        places::bound_decision bound = places::at_own_bound(mine, bounds, {}, known_asking);
        if (bound.what != places::at_bound::under) {
            mine.lingering = lingering_->count_of(key);
            // The first of its own to give way, making no progress, stands for all of them.
            std::vector<places::sending> own;
            if (const int still = sending_index_.stalled_of(key, clock_type::now(), spared);
                still >= 0)
                own.push_back({.id = still, .own = true, .stalled = true});
            bound = places::at_own_bound(mine, bounds, own, known_asking);
        }
        int victim = -1;
        switch (bound.what) {
            case places::at_bound::close_lingering:
                if (auto closed = lingering_->close_oldest(&key)) release(*closed);
                continue;
            case places::at_bound::wait:
                return room::own_bound;
            case places::at_bound::refuse:
                return room::own_places_served;
            case places::at_bound::let_go:
                victim = bound.id;
                break;
            case places::at_bound::under:
                if (free_place) return room::made;
                // A connection already answered whose client still sends gives its place
                // first: a stranger's (a known client may take any).
                if (auto closed = lingering_->close_oldest(nullptr, !known)) {
                    release(*closed);
                    continue;
                }
                // A known client takes a stranger's place as one holding none would; a
                // stranger from an address holding none, under a full house, in turn.
                const auto now = clock_type::now();
                victim =
                    known ? sending_index_.victim(0, 0, key, now, spared, true)
                          : sending_index_.victim(mine.places, still_of(key, now), key, now, spared,
                                                  false, whole, now - limits_.turn_after);
                if (victim < 0) return room::none;
                break;
        }
        // What it has sent already may make its request go on: then it is not let go.
        if (read_before_letting_go(victim)) {
            spared.insert(victim);
            continue;
        }
        const arriving& incoming = *arriving_.at(victim);
        if (!incoming.known) turns_.note(incoming.key, clock_type::now());
        if (refusals_.pass(incoming.key))
            eviction_lines_.log(osb::log_level::warning, "server",
                                std::string(bound.what == places::at_bound::let_go
                                                ? "Too many connections from one client: "
                                                  "let go of the oldest one"
                                                : "The server is full: let go of one") +
                                    " still sending from " + incoming.address);
        drop(victim);
    }
}

}  // namespace osb
