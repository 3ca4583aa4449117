// osb::places: who has a place among the server's connections and who gives way for a
// newcomer, decided from counts and each connection's progress alone. Nothing here touches a
// socket: the connection loop gathers the facts, asks, and carries the decision out.
//
// The promises kept:
// - A connection whose request carries the token is never let go for a newcomer, whether
//   another client's or its own client's; nor is a known client's that makes progress.
// - A connection that carries no token and makes no progress gives way to its own client's
//   newcomer as to another's, a known client's as a stranger's (a known client's only to a known
//   client's newcomer: a stranger cannot take the place it frees).
// - A stranger's connection that makes progress is let go only for fairness: its client holds
//   more places than the newcomer's would, and more than a few unless the newcomer's request
//   has come whole.
// - A client is held, against those who would give way, to what it holds that makes no
//   progress: its requests on their way never keep its next one out.
// - A newcomer from an address holding no place is never closed while a stranger's connection,
//   placed or waiting, makes no progress: that one gives way.
// - At its own bound a client's lingering connections are closed only where that lowers the
//   bound it hit. A known client's request is never refused for its places all being served
//   (its requests waiting in line or their answers going out): it waits for one of them.
// - A newcomer that has sent nothing yet is held a moment for its first bytes, a bounded few;
//   when they are all held, a known client's newcomer or one from an address new to the house
//   takes the place of a stranger held whose address had its turn a moment ago.
// - Under a full house, strangers' requests take turns: when no placed connection gives way
//   otherwise, a stranger's newcomer from an address holding no place takes the place of the
//   stranger's connection still sending that has held its place longest, once it has held it
//   a while (never one that just began). A newcomer of an address holding a place takes no
//   turn, so a client's own reopenings never cut another's; a known client's connection, one
//   carrying the token, one held back or waiting for answer room, and an answer being sent
//   never give way in turn. An address new to the house (not placed, let go or turned away a
//   moment ago) goes before those that had their turn in the line, and in a full waiting room
//   takes the place of the last of them to come.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

namespace osb::places {

using clock = std::chrono::steady_clock;

// A placed connection still sending its request (or held back), as the decisions see it.
struct sending {
    int id = -1;                 // the loop's handle for it
    bool own = false;            // of the newcomer's own client
    bool kept = false;           // its request carries the token
    int client_places = 0;       // places its client holds
    bool stalled = false;        // makes no progress now (silent, a head past its grace, a body
                                 // behind its pace)
    bool idle = false;           // it has sent once at most
    clock::time_point heard{};   // when bytes of it last came
    std::uint64_t age = 0;       // smaller: came earlier
    bool known = false;          // a known client's: gives way only when it makes no progress
    bool turns = false;          // still sending (not held back, nor waiting for answer room): a
                                 // stranger's gives way in turn once it has held its place a while
    clock::time_point placed{};  // when it took its place
};

// A newcomer waiting for a place.
struct waiter {
    enum class sent { nothing, part, whole_head };
    int id = -1;
    bool known = false;
    int client_held = 0;        // places and waiters of its client, itself included
    sent what = sent::nothing;  // what of its request has come while it waits
    bool past_grace = false;    // waited past the grace a head has to come whole
    std::uint64_t order = 0;    // smaller: came earlier
    bool own = false;           // of the newcomer's own client: never gives way for it
    bool reopened = false;      // its address had its turn a moment ago (placed, let go or
                                // turned away): it waits behind addresses new to the house
};

// The newcomer being decided.
struct arrival {
    bool known = false;
    int held = 0;  // places and waiters its client holds (itself not counted)
    waiter::sent what = waiter::sent::nothing;
    // Of those, the ones making no progress (placed and stalled, or waiting a while without a
    // whole head): a client is held to these against those who would give way, so that its
    // requests already on their way never keep its next one out.
    int still = 0;
    // From an address holding no place that has not had its turn a moment ago (placed, let go
    // or turned away): it takes the waiting place of one whose address has.
    bool fresh = false;
};

// What a client holds and its bounds.
struct client_counts {
    int places = 0;     // its places, lingering ones included
    int arriving = 0;   // of them, those still sending their request (or held back)
    int lingering = 0;  // of them, those answered whose client still sends
};
struct client_bounds {
    int places = 32;   // its places at most
    int arriving = 8;  // of them still sending, at most
};

enum class at_bound {
    under,            // the client is under its bounds
    close_lingering,  // one of its lingering connections closes (then ask again)
    let_go,           // its connection `id` is let go (then ask again)
    wait,             // the newcomer waits for one of its own to finish
    refuse,           // the newcomer is closed: its client's places are all being served
};
struct bound_decision {
    at_bound what = at_bound::under;
    int id = -1;
};

// At the client's own bound: which of its own gives way, or whether the newcomer waits or is
// refused. `own` holds its connections still sending, in the order they give way (idle first,
// then the one silent longest); only one making no progress and not carrying the token gives
// way, else the newcomer waits for them. With its places all being served (none still sending
// nor lingering), a known client's newcomer whose request has begun to come (`known_asking`)
// waits for one of them; any other is refused.
[[nodiscard]] bound_decision at_own_bound(const client_counts& mine, const client_bounds& bounds,
                                          std::span<const sending> own,
                                          bool known_asking = false);

// A client holding at most this many places and waiters keeps, against fairness, its
// connections that make progress and its waiters whose requests have come whole, unless the
// newcomer's own request has come whole: an address asking several things at once (an album
// opening) keeps them beside a crowd that sends nothing whole.
inline constexpr int few_kept = 4;

// The placed connection still sending to let go for a newcomer whose client holds `mine`
// places, `still` of them making no progress (a known client's counts as one holding none);
// -1 when none may go. The oldest stranger's of the client holding the most, when that is more
// than the newcomer's would and, unless the newcomer's request is `whole`, more than few_kept;
// else one making no progress among clients
// holding more than the newcomer's client holds making none (or the newcomer's own), an idle one
// first, then the one silent longest, then the oldest. A known client's gives way only to a known
// client's newcomer (`for_known`). Else, for a stranger's newcomer from an address holding no
// place, strangers take turns: the stranger's connection still sending that took its place
// first gives way, once it took it by `turn_by` (never by default).
[[nodiscard]] int placed_victim(int mine, int still, std::span<const sending> all,
                                bool for_known = false, bool whole = false,
                                clock::time_point turn_by = clock::time_point::min());

// Whether waiter `w` may give way for the newcomer: never a known client's, nor one of the
// newcomer's own client (a place in the room it would only take back); for a known client's
// newcomer, any other; else one whose client holds more than the newcomer's would (unless its
// request is whole and its client holds no more than few_kept), an idle one
// whose client holds as many, or, where its client holds more than the newcomer's client holds
// making no progress (a new address holds none), an idle one or one whose head is unfinished
// past its grace (or any unfinished head, when the newcomer brought a whole request). One that
// sent less gives way at least as readily.
[[nodiscard]] bool gives_way(const arrival& newcomer, const waiter& w);

// The waiter that gives way when the waiting room is full; -1 when none does and the newcomer
// is closed (or, from an address holding no place, may take the place of a placed connection
// that makes no progress). When none gives way so, a `fresh` newcomer takes the place of the
// last to come of the strangers' waiters whose addresses had their turn a moment ago.
[[nodiscard]] int waiting_victim(const arrival& newcomer, std::span<const waiter> room);

// A newcomer held for its first bytes (it had sent nothing when it came and found no place).
struct held {
    int id = -1;
    bool known = false;       // a known client's
    bool reopened = false;    // its address had its turn a moment ago
    std::uint64_t order = 0;  // smaller: came earlier
};

// The held newcomer that gives way when the hold for first bytes is full, decided at once with
// what it has sent: for a newcomer of a known client or from an address new to the house
// (`first_claim`), the stranger's held longest whose address had its turn a moment ago, so that
// a crowd reopening its connections never keeps a new address's request, sent a moment after
// its connection, from being held; -1 when none gives way (the newcomer is not held). A known
// client's held newcomer, or one from an address new to the house, never gives way.
[[nodiscard]] int held_victim(bool first_claim, std::span<const held> hold);

// An answer on its way out, as the decisions see it.
struct answer {
    int id = -1;
    clock::time_point progressed{};  // when its client last acknowledged more of it
    std::string_view client;         // its client (client_key)
};

// The answer to let go when the answers held keep requests with the token of the clients
// `waiting` waiting for room (only those need it: a refusal or a greeting never waits):
// the one whose client has acknowledged nothing for longest, once that is `stall` or more, and
// only for a request of another client than its own; -1 when none may go. One that keeps
// moving is never let go, and none for a client's own requests.
[[nodiscard]] int answer_to_let_go(std::span<const answer> answers,
                                   std::span<const std::string_view> waiting, clock::time_point now,
                                   clock::duration stall);

// Whether the held requests take their turns newest first: more than `few` of them wait and
// the oldest has waited `bound` or more. Else they go in the order they came.
[[nodiscard]] bool newest_first(int held, clock::duration oldest_waited, int few,
                                clock::duration bound);

// Whether a known client's own waiter that sent `waiting` gives way for its newcomer that sent
// `coming`, the client having as many waiting as it may (its waiters never give way to others):
// only one that sent less, so that its connections making no progress never keep its next
// request out, and none of its requests ready to go is closed for one that may never come.
[[nodiscard]] bool own_waiter_gives_way(waiter::sent waiting, waiter::sent coming);

// Whether waiter `a` is placed before `b`: known clients first, then a whole head before a
// part before nothing (a request ready to be served before one that may never come), then an
// address new to the house before one that had its turn a moment ago, then the clients holding
// the fewest places (`a_places`, `b_places`), then the oldest.
[[nodiscard]] bool placed_before(const waiter& a, int a_places, const waiter& b, int b_places);

}  // namespace osb::places
