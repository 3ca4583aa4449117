// The place decisions of connection_places.h.
#include "server/http/connection_places.h"

#include <algorithm>
#include <tuple>

namespace osb::places {

bound_decision at_own_bound(const client_counts& mine, const client_bounds& bounds,
                            std::span<const sending> own, bool known_asking) {
    const bool all_places = mine.places >= bounds.places;
    const bool all_arriving = mine.arriving >= std::min(bounds.arriving, bounds.places);
    if (!all_places && !all_arriving) return {};
    // Lingering connections count among its places, not among those still sending: closing
    // one helps only where the places are the bound hit.
    if (all_places && mine.lingering > 0) return {at_bound::close_lingering};
    // One of its own that makes no progress gives way, unless it carries the token.
    for (const sending& s : own) {
        if (!s.kept && s.stalled) return {at_bound::let_go, s.id};
    }
    // Those still sending will finish: the newcomer waits for them. When none is, its places
    // are all being served: a known client's request waits for one of them (its app asks many
    // things at once, a request a connection); a stranger's, or a connection that has sent
    // nothing, is refused.
    if (mine.arriving > 0 || known_asking) return {at_bound::wait};
    return {at_bound::refuse};
}

int placed_victim(int mine, int still, std::span<const sending> all, bool for_known, bool whole,
                  clock::time_point turn_by) {
    // Fairness: the oldest stranger's of the client holding the most, if more than the
    // newcomer's would (a client holding a few keeps them, unless the newcomer's request is
    // whole).
    const sending* fair = nullptr;
    for (const sending& s : all) {
        if (s.own || s.kept || s.known) continue;
        if (!fair || s.client_places > fair->client_places ||
            (s.client_places == fair->client_places && s.age < fair->age))
            fair = &s;
    }
    if (fair && fair->client_places > mine + 1 && (whole || fair->client_places > few_kept))
        return fair->id;
    // Else one that makes no progress among clients holding more than the newcomer's holds
    // making none, an idle one first, then the one silent longest.
    const sending* stalled = nullptr;
    for (const sending& s : all) {
        if (s.kept || !s.stalled || (s.known && !for_known)) continue;
        if (!s.own && s.client_places < still + 1) continue;
        if (stalled && (stalled->idle != s.idle     ? stalled->idle
                        : stalled->heard != s.heard ? stalled->heard < s.heard
                                                    : stalled->age < s.age))
            continue;
        stalled = &s;
    }
    if (stalled) return stalled->id;
    // Else, every place being held by those still sending, strangers take turns: for a
    // stranger's newcomer from an address holding no place, the stranger's placed longest
    // gives way once it has held its place a while (placed by `turn_by`).
    if (for_known || mine > 0) return -1;
    const sending* longest = nullptr;
    for (const sending& s : all) {
        if (s.own || s.kept || s.known || !s.turns || s.placed > turn_by) continue;
        if (!longest || std::tie(s.placed, s.age) < std::tie(longest->placed, longest->age))
            longest = &s;
    }
    return longest ? longest->id : -1;
}

namespace {

// How readily a waiter gives way, smaller first: one that sent nothing, a head unfinished past
// its grace, one unfinished, a whole head.
int yielding_rank(const waiter& w) {
    switch (w.what) {
        case waiter::sent::nothing:
            return 0;
        case waiter::sent::part:
            return w.past_grace ? 1 : 2;
        case waiter::sent::whole_head:
            return 3;
    }
    return 3;
}

}  // namespace

bool gives_way(const arrival& newcomer, const waiter& w) {
    if (w.known || w.own) return false;
    if (newcomer.known) return true;
    // Fairness: its client holds more than the newcomer's would; a whole request of a client
    // asking a few things at once stays.
    if (w.client_held > newcomer.held + 1 &&
        (w.what != waiter::sent::whole_head || newcomer.what == waiter::sent::whole_head ||
         w.client_held > few_kept))
        return true;
    // An idle one gives way to a newcomer of a client holding as few.
    if (w.what == waiter::sent::nothing && w.client_held >= newcomer.held) return true;
    if (w.client_held <= newcomer.still || w.what == waiter::sent::whole_head) return false;
    // A client whose own all make progress (a new address) has a way in: past one that makes
    // no progress, and with a whole request past one whose head is still unfinished.
    return w.what == waiter::sent::nothing || w.past_grace ||
           newcomer.what == waiter::sent::whole_head;
}

int waiting_victim(const arrival& newcomer, std::span<const waiter> room) {
    const waiter* victim = nullptr;
    for (const waiter& w : room) {
        if (!gives_way(newcomer, w)) continue;
        if (victim) {
            if (w.client_held != victim->client_held) {
                if (w.client_held < victim->client_held) continue;
            } else if (const int a = yielding_rank(w), b = yielding_rank(*victim); a != b) {
                if (a > b) continue;
            } else if (w.order > victim->order) {
                continue;
            }
        }
        victim = &w;
    }
    if (victim || !newcomer.fresh) return victim ? victim->id : -1;
    // Turns: an address new to the house takes the waiting place of the last to come of those
    // whose addresses had their turn a moment ago.
    for (const waiter& w : room) {
        if (w.known || w.own || !w.reopened) continue;
        if (!victim || w.order > victim->order) victim = &w;
    }
    return victim ? victim->id : -1;
}

int held_victim(bool first_claim, std::span<const held> hold) {
    if (!first_claim) return -1;
    const held* victim = nullptr;
    for (const held& h : hold) {
        if (h.known || !h.reopened) continue;
        if (!victim || h.order < victim->order) victim = &h;
    }
    return victim ? victim->id : -1;
}

int answer_to_let_go(std::span<const answer> answers, std::span<const std::string_view> waiting,
                     clock::time_point now, clock::duration stall) {
    const answer* oldest = nullptr;
    for (const answer& a : answers) {
        if (now - a.progressed < stall) continue;
        // Only for a request of another client: a client's own wait for room is its own.
        if (std::none_of(waiting.begin(), waiting.end(),
                         [&](std::string_view c) { return c != a.client; }))
            continue;
        if (!oldest || a.progressed < oldest->progressed) oldest = &a;
    }
    return oldest ? oldest->id : -1;
}

bool newest_first(int held, clock::duration oldest_waited, int few, clock::duration bound) {
    return held > few && oldest_waited >= bound;
}

bool own_waiter_gives_way(waiter::sent waiting, waiter::sent coming) {
    return waiting < coming;
}

bool placed_before(const waiter& a, int a_places, const waiter& b, int b_places) {
    if (a.known != b.known) return a.known;
    if (a.what != b.what) return a.what > b.what;
    if (a.reopened != b.reopened) return !a.reopened;
    if (a_places != b_places) return a_places < b_places;
    return a.order < b.order;
}

}  // namespace osb::places
