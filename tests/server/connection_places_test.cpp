// The place decisions alone, as tables: who gives way in a full waiting room, among the placed,
// and at a client's own bound; which answer held gives way, and whose request waiting in line
// goes next. No sockets.
#include "server/http/connection_places.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/http/data_line.h"

namespace osb::test {
namespace {

using places::arrival;
using places::at_bound;
using places::sending;
using places::waiter;
using sent = waiter::sent;

// A room of one-connection strangers, each having sent `what`, past their grace or not.
std::vector<waiter> crowd_room(int count, sent what, bool past_grace) {
    // The room is built in arrival order. Each waiter's order equals its index, so id 100 is the
    // oldest and 100 + count - 1 the latest. The tables rely on this: victim 100 means the oldest
    // went, and 103 in a room of four means the one that came last.
    std::vector<waiter> room;
    // Ids start at 100, so a victim from this room never matches -1 or the hand-written waiters
    // beside it (ids 1, 7 and 50 to 52).
    for (int i = 0; i < count; ++i)
        room.push_back({.id = 100 + i,
                        .client_held = 1,
                        .what = what,
                        .past_grace = past_grace,
                        .order = static_cast<std::uint64_t>(i)});
    return room;
}

// The same room, of addresses that had their turn a moment ago.
std::vector<waiter> reopened(std::vector<waiter> room) {
    // The room is taken by value, so the caller's room is left as it was and this copy is marked.
    // Only the flag changes; order and what each sent stay as crowd_room set them.
    for (waiter& w : room) w.reopened = true;
    return room;
}

// A table of pairs for placed_before. The int beside each waiter is the number of places its
// client holds, and a_first tells whether a is placed before b.
TEST(WaitingRoom, WhoIsPlacedFirst) {
    // Reference waiter: a whole head, arrived at order 5, held by a client with no places in most
    // rows. Each case changes one thing against it.
    const waiter whole{.id = 1, .what = sent::whole_head, .order = 5};
    // Unnamed struct type, so the table's layout is declared once, here, and read by field name in
    // the loop.
    const struct {
        std::string name;
        waiter a;
        int a_places;
        waiter b;
        int b_places;
        bool a_first;
    } cases[] = {
        {"a known client's first", {.id = 2, .known = true, .order = 9}, 0, whole, 0, true},
        {"a whole head before one that sent nothing", whole, 3, {.id = 2, .order = 1}, 0, true},
        {"an address new to the house before one that had its turn a moment ago, though it "
         "came later",
         {.id = 2, .what = sent::whole_head, .order = 9},
         0,
         {.id = 1, .what = sent::whole_head, .order = 5, .reopened = true},
         0,
         true},
        {"of two alike, the client holding fewer places",
         {.id = 2, .what = sent::whole_head, .order = 9},
         0,
         whole,
         1,
         true},
        {"of two alike holding as many, the one that came first",
         whole,
         0,
         {.id = 2, .what = sent::whole_head, .order = 9},
         0,
         true},
    };
    // Each pair is asserted both ways, with the second result negated. For these pairs
    // placed_before must therefore be strict: never true both ways and never false both ways. For
    // example, the known client at order 9 beats whole at order 5 though it came later and sent
    // nothing.
    for (const auto& c : cases) {
        EXPECT_EQ(places::placed_before(c.a, c.a_places, c.b, c.b_places), c.a_first) << c.name;
        EXPECT_EQ(places::placed_before(c.b, c.b_places, c.a, c.a_places), !c.a_first) << c.name;
    }
}

// waiting_victim gets the newcomer and the full room. It returns the id of the waiter to close for
// the newcomer, or -1 when the newcomer itself is closed.
TEST(WaitingRoom, WhoGivesWayForANewcomer) {
    // Fields: the case name, the newcomer's arrival (places held, what it sent, whether known or
    // fresh), the room, and the expected victim.
    const struct {
        std::string name;
        arrival newcomer;
        std::vector<waiter> room;
        int victim;  // -1: the newcomer is closed
    } cases[] = {
        {"a fresh address, silent one-connection strangers past their grace: the oldest goes",
         {.held = 0},
         crowd_room(4, sent::part, true),
         100},
        {"a fresh address with a whole request, strangers' heads unfinished: the oldest goes",
         {.held = 0, .what = sent::whole_head},
         crowd_room(4, sent::part, false),
         100},
        {"a fresh address, strangers' heads still within their grace: closed",
         {.held = 0},
         crowd_room(4, sent::part, false),
         -1},
        {"a client holding one making no progress, strangers past their grace holding one: "
         "closed",
         {.held = 1, .still = 1},
         crowd_room(4, sent::part, true),
         -1},
        {"a client holding two whose requests are on their way, strangers past their grace "
         "holding one: the oldest goes",
         {.held = 2},
         crowd_room(4, sent::part, true),
         100},
        {"the same with a whole request, strangers' heads unfinished: the oldest goes",
         {.held = 2, .what = sent::whole_head},
         crowd_room(4, sent::part, false),
         100},
        {"the same, with a whole request waiting: closed",
         {.held = 2, .what = sent::whole_head},
         crowd_room(4, sent::whole_head, false),
         -1},
        {"a fresh address, whole requests waiting: closed",
         {.held = 0, .what = sent::whole_head},
         crowd_room(4, sent::whole_head, true),
         -1},
        {"a fresh address, an idle one goes before unfinished heads",
         {.held = 0},
         [] {
             // Three past-grace strangers with partial heads (ids 100 to 102, orders 0 to 2), plus
             // an idle waiter with id 7 that came last at order 9. Victim 7 shows that having sent
             // nothing outranks age.
             auto room = crowd_room(3, sent::part, true);
             // No past_grace is given here, so this waiter keeps the default of its designated
             // initializers.
             room.push_back({.id = 7, .client_held = 1, .what = sent::nothing, .order = 9});
             return room;
         }(),
         7},
        {"known clients' waiters never go for a stranger",
         {.held = 0, .what = sent::whole_head},
         {{.id = 1, .known = true, .client_held = 1, .what = sent::part, .past_grace = true}},
         -1},
        {"fairness: the client waiting with the most goes first, whatever it sent",
         {.held = 1},
         [] {
             // Three one-connection strangers, then three waiters of one client holding 3 *
             // few_kept places, at orders 10 to 12. Victim 50 is that client's earliest, although
             // it sent a whole head and the strangers only parts.
             auto room = crowd_room(3, sent::part, true);
             for (int i = 0; i < 3; ++i)
                 room.push_back({.id = 50 + i,
                                 .client_held = 3 * places::few_kept,
                                 .what = sent::whole_head,
                                 .order = static_cast<std::uint64_t>(10 + i)});
             return room;
         }(),
         50},
        {"a client asking a few things at once keeps its whole requests against fairness, "
         "for a newcomer that has sent nothing whole",
         {.held = 0, .what = sent::part},
         [] {
             // The same shape, but the client holds 3 places and every waiter has a whole head
             // within grace. A newcomer that sent only a part gets -1 here, so none of them is
             // taken.
             auto room = crowd_room(3, sent::whole_head, false);
             for (int i = 0; i < 3; ++i)
                 room.push_back({.id = 50 + i,
                                 .client_held = 3,
                                 .what = sent::whole_head,
                                 .order = static_cast<std::uint64_t>(10 + i)});
             return room;
         }(),
         -1},
        {"a known client's newcomer takes a stranger's waiting place",
         {.known = true, .held = 0},
         crowd_room(2, sent::whole_head, false),
         100},
        {"a fresh address, a full room of whole requests of addresses that had their turn a "
         "moment ago: the one that came last goes",
         {.held = 0, .what = sent::whole_head, .fresh = true},
         reopened(crowd_room(4, sent::whole_head, true)),
         103},
        {"the same for a fresh address that has sent nothing yet",
         {.held = 0, .fresh = true},
         reopened(crowd_room(4, sent::whole_head, false)),
         103},
        {"a fresh address, the waiting are fresh too: closed",
         {.held = 0, .what = sent::whole_head, .fresh = true},
         crowd_room(4, sent::whole_head, true),
         -1},
        {"an address that had its turn a moment ago takes no waiting place of another",
         {.held = 0, .what = sent::whole_head},
         reopened(crowd_room(4, sent::whole_head, true)),
         -1},
        {"a known client's waiter stays for a fresh address",
         {.held = 0, .what = sent::whole_head, .fresh = true},
         {{.id = 1, .known = true, .client_held = 1, .what = sent::whole_head, .reopened = true}},
         -1},
    };
    // One expectation per row, with the row's name streamed in, so a failure names the case.
    for (const auto& c : cases)
        EXPECT_EQ(places::waiting_victim(c.newcomer, c.room), c.victim) << c.name;
}

// held_victim decides who gives way when the hold for first bytes is full. It returns the id to
// let go, or -1 when the newcomer is not held.
TEST(HeldForFirstBytes, WhoGivesWayWhenTheHoldIsFull) {
    using places::held;
    // first_claim is set for a known client's newcomer or one from an address new to the house.
    // Per the cases, only reopened strangers in the hold can be taken for it.
    const struct {
        std::string name;
        bool first_claim;  // a known client's newcomer, or one from an address new to the house
        std::vector<held> hold;
        // In the first row, ids 1 to 3 are all reopened with orders 7, 3 and 9. The lowest order,
        // 3, belongs to id 2, which is the expected victim.
        int victim;
    } cases[] = {
        {"a reopening crowd: the one held longest goes for a new address",
         true,
         {{.id = 1, .reopened = true, .order = 7},
          {.id = 2, .reopened = true, .order = 3},
          {.id = 3, .reopened = true, .order = 9}},
         2},
        {"new addresses and known clients are never taken",
         true,
         {{.id = 1, .order = 1},
          {.id = 2, .known = true, .order = 2},
          {.id = 3, .reopened = true, .order = 5}},
         3},
        {"none reopened: the newcomer is not held",
         true,
         {{.id = 1, .order = 1}, {.id = 2, .known = true, .reopened = true, .order = 2}},
         -1},
        {"a reopened stranger's newcomer takes no place",
         false,
         {{.id = 1, .reopened = true, .order = 1}},
         -1},
        {"an empty hold", true, {}, -1},
    };
    // An empty hold and a hold with no reopened stranger both expect -1, as does a newcomer
    // without first claim.
    for (const auto& c : cases)
        EXPECT_EQ(places::held_victim(c.first_claim, c.hold), c.victim) << c.name;
}

// placed_victim over connections already placed; mine is the places held by the newcomer's client.
TEST(PlacedConnections, WhoGivesWayForANewcomer) {
    // now is read once, so every heard and placed time in the table is an exact offset from the
    // same instant.
    const auto now = places::clock::now();
    // ago(1500) is 1.5 s before now. In the first row, id 2, heard 3000 ms ago, has been silent
    // longer than id 1, heard 1500 ms ago, and is the victim.
    const auto ago = [&](int ms) { return now - std::chrono::milliseconds(ms); };
    // Each row: a name, the newcomer's client places, the placed connections, and the expected
    // victim id or -1.
    const struct {
        std::string name;
        int mine;
        std::vector<sending> all;
        int victim;
    } cases[] = {
        {"silent one-connection strangers: the one silent longest goes for a fresh address",
         0,
         {{.id = 1, .client_places = 1, .stalled = true, .heard = ago(1500), .age = 1},
          {.id = 2, .client_places = 1, .stalled = true, .heard = ago(3000), .age = 2}},
         2},
        {"an idle one before one whose bytes came",
         0,
         {{.id = 1, .client_places = 1, .stalled = true, .heard = ago(5000), .age = 1},
          {.id = 2,
           .client_places = 1,
           .stalled = true,
           .idle = true,
           .heard = ago(1100),
           .age = 2}},
         2},
        {"one making progress stays",
         0,
         {{.id = 1, .client_places = 1, .heard = ago(10), .age = 1}},
         -1},
        {"known and token connections never go",
         0,
         {{.id = 1, .kept = true, .client_places = 1, .stalled = true, .idle = true, .age = 1}},
         -1},
        {"more places lose first, even making progress",
         0,
         {{.id = 1, .client_places = 1, .stalled = true, .age = 1},
          {.id = 2, .client_places = places::few_kept + 1, .age = 2},
          {.id = 3, .client_places = places::few_kept + 1, .age = 3}},
         2},
        {"a client holding a few keeps those making progress",
         0,
         {{.id = 1, .client_places = 1, .stalled = true, .heard = ago(1500), .age = 1},
          {.id = 2, .client_places = 3, .age = 2},
          {.id = 3, .client_places = 3, .age = 3}},
         1},
        {"a client holding two keeps them for one holding one",
         1,
         {{.id = 1, .client_places = 2, .age = 1}},
         -1},
    };
    // mine is passed twice. The next test passes its still count as the second argument, so here a
    // client's places and those of them making no progress are equal in every row.
    for (const auto& c : cases)
        EXPECT_EQ(places::placed_victim(c.mine, c.mine, c.all), c.victim) << c.name;
}

// The same crowd is used for both rows; only how many of the newcomer's two places make no
// progress changes.
TEST(PlacedConnections, AClientIsHeldToItsPlacesMakingNoProgress) {
    const auto now = places::clock::now();
    const auto ago = [&](int ms) { return now - std::chrono::milliseconds(ms); };
    // Silent one-connection strangers, and the newcomer's client holding two places.
    const std::vector<sending> crowd{
        {.id = 1, .client_places = 1, .stalled = true, .heard = ago(1500), .age = 1},
        {.id = 2, .client_places = 1, .stalled = true, .heard = ago(3000), .age = 2}};
    // still is how many of the newcomer's own places make no progress, passed as the second
    // argument while the client holds 2.
    const struct {
        std::string name;
        int still;
        int victim;
    } cases[] = {
        {"both its requests on their way: the one silent longest goes", 0, 2},
        {"one of its own makes no progress: none goes", 1, -1},
    };
    // With still 0, the stranger silent for 3000 ms, id 2, goes. With still 1, no placed
    // connection is taken.
    for (const auto& c : cases)
        EXPECT_EQ(places::placed_victim(2, c.still, crowd), c.victim) << c.name;
}

// These rows pass a turn_by bound. Only connections placed before it, here more than 5000 ms ago,
// may be taken in turn.
TEST(PlacedConnections, UnderAFullHouseStrangersTakeTurns) {
    // As above, now is fixed once; turn_by and every paced time are measured from it.
    const auto now = places::clock::now();
    const auto ago = [&](int ms) { return now - std::chrono::milliseconds(ms); };
    // Connections placed by then have held their places long enough to give way in turn.
    const auto turn_by = ago(5000);
    // A one-connection stranger still sending at its pace, placed `ms` ago.
    const auto paced = [&](int id, int ms) {
        // A paced stranger was heard 50 ms ago, so it is not stalled. Its age equals its id and
        // turns is set; placed is the only time that varies between rows.
        return sending{.id = id,
                       .client_places = 1,
                       .heard = ago(50),
                       .age = static_cast<std::uint64_t>(id),
                       .turns = true,
                       .placed = ago(ms)};
    };
    // for_known marks a known client's newcomer, which the last row expects never to take a turn.
    const struct {
        std::string name;
        int mine;
        bool for_known;
        std::vector<sending> all;
        int victim;
    } cases[] = {
        {"a full house of paced strangers: the one placed longest goes for a fresh address",
         0,
         false,
         {paced(1, 6000), paced(2, 9000), paced(3, 7000)},
         2},
        {"none has held its place long enough: a request that just began is never cut",
         0,
         false,
         {paced(1, 4900), paced(2, 100), paced(3, 3000)},
         -1},
        {"the one placed longest, though it came after others that waited for a place", 0, false,
         [&] {
             // id 2 now has age 9, later than id 1, but was placed 8000 ms ago against 6000. It
             // still goes, so the placement time decides, not age.
             std::vector<sending> all{paced(1, 6000), paced(2, 8000)};
             all[1].age = 9;
             return all;
         }(),
         2},
        {"a newcomer of an address holding a place takes no turn (the crowd's own reopenings)",
         1,
         false,
         {paced(1, 6000), paced(2, 9000)},
         -1},
        {"one making no progress goes before the one placed longest", 0, false,
         [&] {
             // id 2 is stalled and was heard 2000 ms ago. It goes though id 1 was placed earlier
             // (9000 ms against 6000).
             std::vector<sending> all{paced(1, 9000), paced(2, 6000)};
             all[1].stalled = true;
             all[1].heard = ago(2000);
             return all;
         }(),
         2},
        {"a request carrying the token never gives way in turn", 0, false,
         [&] {
             // id 1 carries the token and is skipped, so id 2 (placed 6000 ms ago) goes instead.
             std::vector<sending> all{paced(1, 9000), paced(2, 6000)};
             all[0].kept = true;
             return all;
         }(),
         2},
        {"a known client's never does", 0, false,
         [&] {
             // With the only connection known, no victim remains.
             std::vector<sending> all{paced(1, 9000)};
             all[0].known = true;
             return all;
         }(),
         -1},
        {"one no longer sending (its head came and it is held back, or waits for room) stays", 0,
         false,
         [&] {
             // id 1 no longer takes turns, so id 2 is the only one eligible.
             std::vector<sending> all{paced(1, 9000), paced(2, 6000)};
             all[0].turns = false;
             return all;
         }(),
         2},
        {"a known client's newcomer has places of its own: it takes no turn",
         0,
         true,
         {paced(1, 6000), paced(2, 9000)},
         -1},
    };
    // Every row passes its own for_known, the same false as the sixth argument, and turn_by.
    for (const auto& c : cases)
        EXPECT_EQ(places::placed_victim(c.mine, c.mine, c.all, c.for_known, false, turn_by),
                  c.victim)
            << c.name;
    // Without a bound given (turns not asked for), none goes.
    EXPECT_EQ(places::placed_victim(0, 0, std::vector<sending>{paced(1, 60000)}), -1);
}

// Known clients' connections are taken only when stalled, and only for another known client's
// newcomer or their own.
TEST(PlacedConnections, AKnownClientsGiveWayOnlyWhenTheyMakeNoProgress) {
    const auto now = places::clock::now();
    const auto ago = [&](int ms) { return now - std::chrono::milliseconds(ms); };
    // A known client holding three places, stalled and last heard 3000 ms ago; the others below
    // are copies changed in one field.
    const sending still{
        .id = 1, .client_places = 3, .stalled = true, .heard = ago(3000), .age = 1, .known = true};
    // moving differs only in making progress; own_still only in belonging to the newcomer's own
    // client.
    sending moving = still;
    moving.stalled = false;
    sending own_still = still;
    own_still.own = true;
    const struct {
        std::string name;
        int mine;
        bool for_known;
        std::vector<sending> all;
        int victim;
    } cases[] = {
        {"one making no progress goes for another known client's newcomer", 0, true, {still}, 1},
        {"one making no progress goes for its own client's newcomer", 3, true, {own_still}, 1},
        {"never for a stranger's newcomer, who could not take its place", 0, false, {still}, -1},
        {"one making progress stays, though its client holds the most", 0, true, {moving}, -1},
        {"nor for a stranger's, by fairness", 0, false, {moving}, -1},
    };
    // placed_victim receives mine twice again, and for_known without a turn bound.
    for (const auto& c : cases)
        EXPECT_EQ(places::placed_victim(c.mine, c.mine, c.all, c.for_known), c.victim) << c.name;
}

// at_own_bound decides for a client already at one of its bounds: its places (32) or those still
// arriving (8).
TEST(OwnBound, WhatANewcomerOfAClientAtItsBoundGets) {
    // Rows reach the arriving bound with 8 arriving, and the places bound with 32 in all.
    const places::client_bounds bounds{.places = 32, .arriving = 8};
    // Its own still sending, in the order they give way: each carrying the token (kept) or
    // not, making no progress (stalled) or not.
    const auto own = [](std::vector<bool> kept, std::vector<bool> stalled = {}) {
        // own builds the client's sending connections with id and age equal to the index. An
        // expected id is therefore the position in the list. An empty stalled list means every one
        // is stalled.
        std::vector<sending> out;
        for (std::size_t i = 0; i < kept.size(); ++i)
            out.push_back({.id = static_cast<int>(i),
                           .own = true,
                           .kept = kept[i],
                           .stalled = stalled.empty() || stalled[i],
                           .age = static_cast<std::uint64_t>(i)});
        return out;
    };
    // what is the decision expected; id is the connection let go, or -1 for any other decision.
    const struct {
        std::string name;
        places::client_counts mine;
        std::vector<sending> own;
        at_bound what;
        int id;
        bool known_asking = false;  // a known client's newcomer whose request has begun to come
    } cases[] = {
        {"under its bounds",
         {.places = 3, .arriving = 3},
         own({false, false, false}),
         at_bound::under,
         -1},
        {"at its bound of arriving, its first making no progress goes",
         {.places = 8, .arriving = 8},
         own({false, false, false, false, false, false, false, false}),
         at_bound::let_go,
         0},
        {"token requests are skipped for the first without",
         {.places = 8, .arriving = 8},
         own({true, true, false, false, false, false, false, false}),
         at_bound::let_go,
         2},
        {"its own making progress stay: the newcomer waits for them",
         {.places = 8, .arriving = 8},
         own({false, false, false, false, false, false, false, false},
             {false, false, false, false, false, false, false, false}),
         at_bound::wait,
         -1},
        {"only one making no progress goes, past those making progress",
         {.places = 8, .arriving = 8},
         own({false, false, false, false, false, false, false, false},
             {false, false, false, true, false, false, false, false}),
         at_bound::let_go,
         3},
        {"a known client's, or all carrying the token: the newcomer waits",
         {.places = 8, .arriving = 8},
         own({true, true, true, true, true, true, true, true}),
         at_bound::wait,
         -1},
        {"lingering ones stay when the bound hit is that of arriving",
         {.places = 12, .arriving = 8, .lingering = 4},
         own({true, true, true, true, true, true, true, true}),
         at_bound::wait,
         -1},
        {"lingering ones close first at the bound of places",
         {.places = 32, .arriving = 2, .lingering = 30},
         own({false, false}),
         at_bound::close_lingering,
         -1},
        {"all places being served: refused",
         {.places = 32, .arriving = 0},
         own({}),
         at_bound::refuse,
         -1},
        {"all places being served, a known client's request waits for them",
         {.places = 32, .arriving = 0},
         own({}),
         at_bound::wait,
         -1,
         true},
        {"a known client's lingering ones still close first",
         {.places = 32, .arriving = 0, .lingering = 1},
         own({}),
         at_bound::close_lingering,
         -1,
         true},
        {"a known client's own making no progress still goes first",
         {.places = 32, .arriving = 1},
         own({false}),
         at_bound::let_go,
         0,
         true},
    };
    // The decision carries what and id. In these rows id is set only for let_go: with kept {true,
    // true, false, ...} the first two carry the token and id 2 is chosen.
    for (const auto& c : cases) {
        const places::bound_decision d =
            places::at_own_bound(c.mine, bounds, c.own, c.known_asking);
        EXPECT_EQ(d.what, c.what) << c.name;
        EXPECT_EQ(d.id, c.id) << c.name;
    }
}

}  // namespace
}  // namespace osb::test

namespace osb::test {
namespace {

// answer_to_let_go picks a held answer to give way for clients whose token requests wait for room,
// or -1.
TEST(AnswersHeld, WhichAnswerGivesWayWhenTheyAreFull) {
    const auto now = places::clock::now();
    const auto ago = [&](int ms) { return now - std::chrono::milliseconds(ms); };
    // stall is the age past which an answer counts as stalled. In the second row, 9000 ms is under
    // 10000, so that answer stays.
    const auto stall = std::chrono::milliseconds(10000);
    // The owner's phone ("phone") has stalled downloads; its other device ("tablet") and a
    // stranger ask.
    const struct {
        std::string name;
        // Each answer is {id, time since which it is stalled, client}. The client name is matched
        // against waiting, and an answer whose client is waiting is kept.
        std::vector<places::answer> answers;
        std::vector<std::string_view> waiting;  // clients whose token requests wait for room
        // In the first row, answers stalled 12000 and 30000 ms qualify; id 2, at 30000, has
        // stalled longest.
        int let_go;
    } cases[] = {
        {"the one stalled longest",
         {{1, ago(12000), "phone"}, {2, ago(30000), "phone"}, {3, ago(100), "phone"}},
         {"tablet"},
         2},
        {"answers that keep moving stay",
         {{1, ago(9000), "phone"}, {2, ago(100), "phone"}},
         {"tablet"},
         -1},
        {"none at all", {}, {"tablet"}, -1},
        {"nobody waits for room (a refusal or a greeting needs none)",
         {{1, ago(30000), "phone"}},
         {},
         -1},
        {"the client's own requests wait: its answers stay",
         {{1, ago(30000), "phone"}, {2, ago(20000), "phone"}},
         {"phone"},
         -1},
        {"another client's among its own: the stalled one of another client goes",
         {{1, ago(30000), "phone"}, {2, ago(20000), "tablet"}},
         {"phone"},
         2},
        {"two clients wait: the longest stalled goes, whoever's",
         {{1, ago(30000), "phone"}, {2, ago(20000), "tablet"}},
         {"phone", "tablet"},
         1},
    };
    // now and stall are the same for every row, so only the answers and the waiting list change.
    for (const auto& c : cases)
        EXPECT_EQ(places::answer_to_let_go(c.answers, c.waiting, now, stall), c.let_go) << c.name;
}

// next_in_line picks which waiting client's request goes next under a total of most, with small as
// the line below which a client holds little.
TEST(AnswersHeld, WhoseRequestWaitingInLineGoesNext) {
    // A total of 128 with three quarters at 96; a client holding less than 8 holds little.
    constexpr std::size_t most = 128, small = 8;
    // The owner's phone ("phone") holds many downloads; its tablet and laptop ask too.
    const struct {
        std::string name;
        // Each client reads, by the case names, as {held, handed over, when its request began
        // waiting, its small request's turn}; in_line_client::none marks a kind it has no request
        // of.
        std::vector<in_line_client> clients;  // phone, then tablet, then laptop
        std::size_t total;
        // next is an index into clients, or -1. In "all holding much", the client holding 8 is not
        // under small (8), so nobody goes at 100, past 96.
        int next;
    } cases[] = {
        {"alone: its requests go while the total has room", {{40, 0, 1}}, 40, 0},
        {"alone past three quarters, holding much: it waits", {{100, 0, 1}}, 100, -1},
        {"alone past three quarters, holding little: it goes", {{4, 0, 1}}, 100, 0},
        {"the total reached: nobody goes", {{0, 0, 1}, {0, 0, 2}}, 128, -1},
        {"past the total (answers in the making passed it): nobody goes", {{0, 0, 1}}, 140, -1},
        {"past three quarters the one holding little goes, though it came last",
         {{100, 0, 1}, {0, 0, 9}},
         100,
         1},
        {"below three quarters, holding more puts no client behind: the one waiting longest goes",
         {{60, 0, 1}, {20, 0, 9}},
         80,
         0},
        {"one holding a little is not starved by another's stream holding nothing",
         {{1, 0, 1}, {0, 0, 2}, {0, 1, 3}},
         1,
         0},
        {"the one with fewer handed over goes", {{0, 2, 1}, {0, 0, 9}}, 0, 1},
        {"one device's queue of downloads waits behind another's newer listing",
         {{40, 2, 1}, {0, 0, 50}},
         40,
         1},
        {"with as many handed over, the one waiting longest goes", {{30, 1, 5}, {30, 1, 3}}, 60, 1},
        {"past three quarters, of those holding little the one waiting longest goes",
         {{100, 0, 1}, {7, 0, 2}, {3, 0, 3}},
         110,
         1},
        {"past three quarters, all holding much: nobody goes",
         {{50, 0, 1}, {30, 0, 2}, {8, 0, 3}},
         100,
         -1},
        {"nobody waits", {}, 0, -1},
        {"past three quarters, holding much, its small request goes",
         {{100, 0, in_line_client::none, 1}},
         100,
         0},
        {"past three quarters its small goes though its large came first",
         {{100, 0, 1, 2}, {100, 1, 3, in_line_client::none}},
         100,
         0},
        {"at the total a small request waits too", {{0, 0, in_line_client::none, 1}}, 128, -1},
    };
    // Only .client of the result is checked; with total at or past 128 each row expects -1, small
    // requests included.
    for (const auto& c : cases)
        EXPECT_EQ(next_in_line(c.clients, c.total, most, small).client, c.next) << c.name;
}

}  // namespace
}  // namespace osb::test

namespace osb::test {
namespace {

// newest_first is given the held count, the oldest wait, a count bound of 4 and a wait bound of
// 2000 ms.
TEST(HeldTurnsOrder, NewestFirstOnlyUnderCongestion) {
    using ms = std::chrono::milliseconds;
    const struct {
        std::string name;
        int held;
        ms oldest_waited;
        // Rows: 4 held with 9000 ms gives false, so the count must exceed 4. 40 held at exactly
        // 2000 ms gives true, so reaching the wait bound is enough.
        bool newest_first;
    } cases[] = {
        {"few held, however long the oldest waited", 4, ms(9000), false},
        {"many held, the oldest waited briefly", 40, ms(500), false},
        {"many held, the oldest waited past the bound", 40, ms(2000), true},
    };
    // Both bounds are passed as literals, so the table's rows alone set which side of each bound a
    // case falls on.
    for (const auto& c : cases)
        EXPECT_EQ(places::newest_first(c.held, c.oldest_waited, 4, ms(2000)), c.newest_first)
            << c.name;
}

}  // namespace
}  // namespace osb::test
