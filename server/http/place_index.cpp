// The indexed waiting room and placed connections of place_index.h.
#include "server/http/place_index.h"

#include <algorithm>
#include <climits>

namespace osb::places {

namespace {

int rank_of(waiter::sent what) {
    return static_cast<int>(what);  // nothing, part, whole head
}

}  // namespace

// ---- the waiting room

struct waiting_index::group {
    std::string key;
    std::uint64_t serial = 0;
    int places = 0;
    std::set<line_key> line;                                 // all its waiters
    std::set<yield_key> yielding;                            // its strangers
    std::set<std::pair<clock::time_point, int>> unfinished;  // without a whole head, by since
    std::optional<client_line_key> in_line;
    std::optional<client_yield_key> in_yield;
};

waiting_index::waiting_index() = default;
waiting_index::~waiting_index() = default;

void waiting_index::forget_client(group& g) {
    if (g.in_line) line_.erase(*g.in_line);
    if (g.in_yield) yield_.erase(*g.in_yield);
    g.in_line.reset();
    g.in_yield.reset();
}

void waiting_index::order_client(group& g) {
    forget_client(g);
    if (g.line.empty()) {
        by_serial_.erase(g.serial);
        groups_.erase(g.key);  // `g` goes with it
        return;
    }
    const auto& [not_known, what, reopened, order, id] = *g.line.begin();
    g.in_line = client_line_key{not_known, what, reopened, g.places, order, g.serial};
    line_.insert(*g.in_line);
    if (!g.yielding.empty()) {
        const auto& [y_what, y_order, y_id] = *g.yielding.begin();
        const int held = g.places + static_cast<int>(g.line.size());
        g.in_yield = client_yield_key{-held, y_what, y_order, g.serial};
        yield_.insert(*g.in_yield);
    }
}

void waiting_index::add(const member& waiter, int places) {
    auto [at, added] = members_.emplace(waiter.id, waiter);
    if (!added) return;
    auto& slot = groups_[waiter.key];
    if (!slot) {
        slot = std::make_unique<group>();
        slot->key = waiter.key;
        slot->serial = next_group_++;
        by_serial_[slot->serial] = slot.get();
    }
    group& g = *slot;
    forget_client(g);
    g.places = places;
    g.line.insert({!waiter.known, -rank_of(waiter.what), waiter.reopened, waiter.order, waiter.id});
    if (!waiter.known) g.yielding.insert({rank_of(waiter.what), waiter.order, waiter.id});
    if (!waiter.known && waiter.reopened) reopened_.insert({waiter.order, waiter.id});
    if (waiter.what != waiter::sent::whole_head) g.unfinished.insert({waiter.since, waiter.id});
    // A known client's whole request waits for its place however long: its time is not kept.
    if (!waiter.known || waiter.what != waiter::sent::whole_head)
        by_since_.insert({waiter.since, waiter.order, waiter.id});
    order_client(g);
}

void waiting_index::remove(int id) {
    auto at = members_.find(id);
    if (at == members_.end()) return;
    const member& m = at->second;
    group& g = *groups_.at(m.key);
    forget_client(g);
    g.line.erase({!m.known, -rank_of(m.what), m.reopened, m.order, m.id});
    g.yielding.erase({rank_of(m.what), m.order, m.id});
    reopened_.erase({m.order, m.id});
    g.unfinished.erase({m.since, m.id});
    by_since_.erase({m.since, m.order, m.id});
    members_.erase(at);
    order_client(g);
}

void waiting_index::set_what(int id, waiter::sent what) {
    auto at = members_.find(id);
    if (at == members_.end() || at->second.what == what) return;
    member changed = at->second;
    changed.what = what;
    const int places = groups_.at(changed.key)->places;
    remove(id);
    add(changed, places);
}

std::vector<int> waiting_index::set_known(std::string_view key) {
    std::vector<int> changed;
    auto at = groups_.find(std::string(key));
    if (at == groups_.end()) return changed;
    for (const auto& [not_known, what, reopened, order, id] : at->second->line) {
        if (not_known) changed.push_back(id);
    }
    const int places = at->second->places;
    for (const int id : changed) {
        member now_known = members_.at(id);
        now_known.known = true;
        remove(id);  // may forget the group: looked up again by add
        add(now_known, places);
    }
    return changed;
}

void waiting_index::set_places(std::string_view key, int places) {
    auto at = groups_.find(std::string(key));
    if (at == groups_.end() || at->second->places == places) return;
    group& g = *at->second;
    g.places = places;
    order_client(g);
}

int waiting_index::waiters_of(std::string_view key) const {
    auto at = groups_.find(std::string(key));
    return at == groups_.end() ? 0 : static_cast<int>(at->second->line.size());
}

int waiting_index::unfinished_of(std::string_view key, clock::time_point before, int most) const {
    auto at = groups_.find(std::string(key));
    if (at == groups_.end()) return 0;
    int count = 0;
    for (const auto& [since, id] : at->second->unfinished) {
        if (since > before || count >= most) break;
        ++count;
    }
    return count;
}

int waiting_index::last_of(std::string_view key) const {
    auto at = groups_.find(std::string(key));
    return at == groups_.end() ? -1 : std::get<4>(*at->second->line.rbegin());
}

const waiting_index::member* waiting_index::oldest() const {
    return by_since_.empty() ? nullptr : &members_.at(std::get<2>(*by_since_.begin()));
}

int waiting_index::first_in_line(const std::unordered_set<std::string>& passed) const {
    for (const client_line_key& client : line_) {
        const group& g = *by_serial_.at(std::get<5>(client));
        if (passed.count(g.key)) continue;
        return std::get<4>(*g.line.begin());
    }
    return -1;
}

int waiting_index::victim(const arrival& newcomer, std::string_view own, clock::time_point now,
                          clock::duration grace) const {
    // Clients by how many they hold, most first; within each count the best to give way, the
    // newcomer's own client passed over. When that one does not give way, none holding as many
    // does (a waiter that sent less gives way at least as readily, and the oldest unfinished
    // head is the first past its grace).
    auto at = yield_.begin();
    while (at != yield_.end()) {
        const int minus_held = std::get<0>(*at);
        const group* g = by_serial_.at(std::get<3>(*at));
        if (g->key == own) {
            if (++at == yield_.end() || std::get<0>(*at) != minus_held) continue;
            g = by_serial_.at(std::get<3>(*at));
        }
        const member& m = members_.at(std::get<2>(*g->yielding.begin()));
        const waiter w{m.id, false, -minus_held, m.what, now - m.since >= grace, m.order};
        if (gives_way(newcomer, w)) return m.id;
        at = yield_.lower_bound({minus_held + 1, INT_MIN, 0, 0});
    }
    // Turns: an address new to the house takes the waiting place of the last to come of those
    // whose addresses had their turn a moment ago.
    if (!newcomer.fresh) return -1;
    for (auto last = reopened_.rbegin(); last != reopened_.rend(); ++last) {
        if (members_.at(last->second).key != own) return last->second;
    }
    return -1;
}

// ---- the placed connections still sending

struct sending_index::entry {
    member m;
    int level = 0;         // the places of its client when linked
    bool stalled = false;  // among the stalled, not the pending
};

struct sending_index::client {
    int places = 0;
    std::set<std::pair<std::uint64_t, int>> members;  // by age
};

sending_index::sending_index() = default;
sending_index::~sending_index() = default;

void sending_index::unlink(entry& e) {
    if (!e.m.known) fair_.erase({-e.level, e.m.age, e.m.id});
    if (!e.m.known && e.m.turns) turns_.erase({e.m.placed, e.m.age, e.m.id});
    if (e.stalled) {
        auto& levels = e.m.known ? stalled_known_ : stalled_;
        auto level = levels.find(e.level);
        if (level != levels.end()) {
            level->second.erase({!e.m.idle, e.m.heard, e.m.age, e.m.id});
            if (level->second.empty()) levels.erase(level);
        }
    } else {
        pending_.erase({e.m.stalled_at, e.m.id});
    }
}

void sending_index::link(entry& e) {
    e.level = clients_.at(e.m.key)->places;
    if (!e.m.known) fair_.insert({-e.level, e.m.age, e.m.id});
    if (!e.m.known && e.m.turns) turns_.insert({e.m.placed, e.m.age, e.m.id});
    if (e.stalled) {
        (e.m.known ? stalled_known_ : stalled_)[e.level].insert(
            {!e.m.idle, e.m.heard, e.m.age, e.m.id});
    } else {
        pending_.insert({e.m.stalled_at, e.m.id});
    }
}

void sending_index::put(const member& m, int places) {
    auto at = members_.find(m.id);
    if (at != members_.end() && (at->second.m.key != m.key || at->second.m.age != m.age)) {
        remove(m.id);  // a descriptor taken by another connection: the old one is gone
        at = members_.end();
    }
    auto& slot = clients_[m.key];
    if (!slot) {
        slot = std::make_unique<client>();
        slot->places = places;
    }
    set_places(m.key, places);  // moves its client's members, this one among them
    if (at == members_.end()) {
        at = members_.emplace(m.id, entry{}).first;
        clients_.at(m.key)->members.insert({m.age, m.id});
    } else {
        unlink(at->second);
    }
    at->second.m = m;
    at->second.stalled = false;  // among the stalled again once advance() finds its time come
    link(at->second);
}

void sending_index::remove(int id) {
    auto at = members_.find(id);
    if (at == members_.end()) return;
    entry& e = at->second;
    unlink(e);
    auto owner = clients_.find(e.m.key);
    if (owner != clients_.end()) {
        owner->second->members.erase({e.m.age, id});
        if (owner->second->members.empty()) clients_.erase(owner);
    }
    members_.erase(at);
}

void sending_index::set_places(std::string_view key, int places) {
    auto at = clients_.find(std::string(key));
    if (at == clients_.end()) return;
    client& c = *at->second;
    if (c.places == places) return;
    c.places = places;
    for (const auto& [age, id] : c.members) {
        auto e = members_.find(id);
        if (e == members_.end() || e->second.level == places) continue;
        unlink(e->second);
        link(e->second);
    }
}

void sending_index::advance(clock::time_point now) {
    while (!pending_.empty() && pending_.begin()->first <= now) {
        entry& e = members_.at(pending_.begin()->second);
        pending_.erase(pending_.begin());
        e.stalled = true;
        (e.m.known ? stalled_known_ : stalled_)[e.level].insert(
            {!e.m.idle, e.m.heard, e.m.age, e.m.id});
    }
}

std::optional<sending_index::still_key> sending_index::best_own(
    std::string_view key, const std::unordered_set<int>& spared, bool with_known) const {
    // A client's members are few (its bound of places): looked at one by one.
    std::optional<still_key> best;
    if (auto at = clients_.find(std::string(key)); at != clients_.end()) {
        for (const auto& [age, id] : at->second->members) {
            const entry& e = members_.at(id);
            if (!e.stalled || spared.count(id) || (e.m.known && !with_known)) continue;
            const still_key k{!e.m.idle, e.m.heard, e.m.age, e.m.id};
            if (!best || k < *best) best = k;
        }
    }
    return best;
}

int sending_index::stalled_of(std::string_view key, clock::time_point now,
                              const std::unordered_set<int>& spared) {
    advance(now);
    const std::optional<still_key> best = best_own(key, spared, true);
    return best ? std::get<3>(*best) : -1;
}

int sending_index::stalled_count(std::string_view key, clock::time_point now) {
    advance(now);
    auto at = clients_.find(std::string(key));
    if (at == clients_.end()) return 0;
    int count = 0;
    for (const auto& [age, id] : at->second->members) count += members_.at(id).stalled ? 1 : 0;
    return count;
}

int sending_index::victim(int mine, int still, std::string_view own, clock::time_point now,
                          const std::unordered_set<int>& spared, bool for_known, bool whole,
                          clock::time_point turn_by) {
    advance(now);
    // Fairness: the oldest of the client holding the most, if more than the newcomer's would.
    for (const auto& [minus_places, age, id] : fair_) {
        if (spared.count(id) || members_.at(id).m.key == own) continue;
        if (-minus_places > mine + 1 && (whole || -minus_places > few_kept)) return id;
        break;
    }
    // Else one making no progress among clients holding more than the newcomer's holds making
    // none, or the newcomer's own: an idle one first, then the one silent longest.
    const still_key* best = nullptr;
    for (const auto* levels : {&stalled_, for_known ? &stalled_known_ : nullptr}) {
        if (!levels) continue;
        for (auto level = levels->lower_bound(still + 1); level != levels->end(); ++level) {
            for (const still_key& k : level->second) {
                if (spared.count(std::get<3>(k))) continue;
                if (!best || k < *best) best = &k;
                break;
            }
        }
    }
    const std::optional<still_key> own_best = best_own(own, spared, for_known);
    if (own_best && (!best || *own_best < *best)) return std::get<3>(*own_best);
    if (best) return std::get<3>(*best);
    // Else strangers take turns, for a stranger's newcomer from an address holding no place:
    // the one placed longest, once placed by `turn_by`.
    if (for_known || mine > 0) return -1;
    for (const auto& [placed, age, id] : turns_) {
        if (placed > turn_by) break;
        if (spared.count(id) || members_.at(id).m.key == own) continue;
        return id;
    }
    return -1;
}

}  // namespace osb::places
