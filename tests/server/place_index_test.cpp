// The indexed waiting room and placed connections give the place policy's own answers: random
// crowds changed step by step, each step asked of the index and of the policy's function over
// all members.
#include "server/http/place_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace osb::test {
namespace {

using places::clock;
using places::waiter;
using sent = waiter::sent;
using std::chrono::milliseconds;

// Starting an hour past the clock's zero keeps the times below that reach back from now (up to
// 2000 ms for `before`, 8000 ms for `placed`) from going below that zero.
const clock::time_point start = clock::time_point() + std::chrono::hours(1);
// A waiter whose age (now minus its `since`) is at least this much is passed to the policy as past
// its grace; the index gets the same value as an argument to `victim`.
const clock::duration grace = milliseconds(2000);

std::string key_of(int client) {
    return "10.0.0." + std::to_string(client);
}

// The waiting room as the policy's functions see it.
struct plain_room {
    // Members by id, so every loop below sees them in id order; `places` is the placed count per
    // key that the test sets, and `waiters` is the count of members per key.
    std::map<int, places::waiting_index::member> members;
    std::map<std::string, int> places;
    std::map<std::string, int> waiters;

    void add(const places::waiting_index::member& m) {
        members[m.id] = m;
        ++waiters[m.key];
    }
    // The key's count is lowered before the erase because the erase invalidates `at`.
    void remove(std::map<int, places::waiting_index::member>::iterator at) {
        --waiters[at->second.key];
        members.erase(at);
    }
    // What a key holds is its placed count plus its waiting count, with 0 for a key in neither
    // map; e.g. 2 placed and 3 waiting give 5.
    int held(const std::string& key) const {
        return (places.count(key) ? places.at(key) : 0) +
               (waiters.count(key) ? waiters.at(key) : 0);
    }
    // Builds the policy's view of every member in id order, each with what its key holds, whether
    // its grace is over and whether it shares the newcomer's key, and asks `waiting_victim`; the
    // index must give the same id.
    int victim(const places::arrival& newcomer, const std::string& own,
               clock::time_point now) const {
        std::vector<waiter> room;
        for (const auto& [id, m] : members)
            room.push_back({id, m.known, held(m.key), m.what, now - m.since >= grace, m.order,
                            m.key == own, m.reopened});
        return places::waiting_victim(newcomer, room);
    }
    // Linear scan for the member that `placed_before` ranks ahead of all others, skipping members
    // whose key is `passed`; returns -1 when the room is empty or every member is skipped.
    int first(const std::string& passed) const {
        const places::waiting_index::member* best = nullptr;
        for (const auto& [id, m] : members) {
            if (m.key == passed) continue;
            const auto as_waiter = [](const places::waiting_index::member& w) {
                return waiter{w.id, w.known, 0, w.what, false, w.order, false, w.reopened};
            };
            // Only the key's placed count goes to the comparison; held count, grace and own are
            // zeroed in `as_waiter`. A member replaces `best` only when strictly ahead, so a tie
            // keeps the lower id.
            if (!best || places::placed_before(
                             as_waiter(m), places.count(m.key) ? places.at(m.key) : 0,
                             as_waiter(*best), places.count(best->key) ? places.at(best->key) : 0))
                best = &m;
        }
        return best ? best->id : -1;
    }
};

TEST(PlaceIndex, TheWaitingRoomAnswersAsThePolicy) {
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        std::mt19937 random(seed);
        const auto pick = [&](int n) {
            return static_cast<int>(random() % static_cast<unsigned>(n));
        };
        // Between 3 and 22 client keys, so keys repeat among members.
        const int clients = 3 + pick(20);
        places::waiting_index index;
        plain_room plain;
        std::uint64_t order = 0;
        clock::time_point now = start;
        int next_id = 0;
        // Actions per step: 0 to 4 (or an empty room) add, 5 and 6 remove, 7 and 8 change what was
        // sent, and 9 splits evenly between setting a key's places and marking a key known.
        for (int step = 0; step < 600; ++step) {
            now += milliseconds(pick(300));
            const int action = pick(10);
            if (action < 5 || plain.members.empty()) {
                places::waiting_index::member m;
                m.id = next_id++;
                m.key = key_of(pick(clients));
                m.known = pick(8) == 0;
                m.what = static_cast<sent>(pick(3));
                m.since = now;
                m.order = order++;
                m.reopened = pick(3) == 0;
                // The newcomer's key gets the placed count the plain room already has for it, so
                // both sides start from the same count.
                const int places = plain.places.count(m.key) ? plain.places[m.key] : 0;
                index.add(m, places);
                plain.add(m);
            } else {
                auto at = plain.members.begin();
                // A member chosen uniformly by position in the id-ordered map.
                std::advance(at, pick(static_cast<int>(plain.members.size())));
                if (action < 7) {
                    index.remove(at->first);
                    plain.remove(at);
                } else if (action < 9) {
                    const sent what = static_cast<sent>(pick(3));
                    index.set_what(at->first, what);
                    at->second.what = what;
                } else if (pick(2) == 0) {
                    const int places = pick(5);
                    plain.places[at->second.key] = places;
                    index.set_places(at->second.key, places);
                } else {
                    // Its client shows the token: all its waiters are a known client's.
                    const std::string key = at->second.key;
                    // Expected ids come out in id order and leave out members already known, so
                    // the index's list is sorted before the comparison.
                    std::vector<int> expected;
                    for (auto& [id, m] : plain.members) {
                        if (m.key != key || m.known) continue;
                        m.known = true;
                        expected.push_back(id);
                    }
                    std::vector<int> changed = index.set_known(key);
                    std::sort(changed.begin(), changed.end());
                    ASSERT_EQ(changed, expected);
                }
            }
            ASSERT_EQ(index.size(), plain.members.size());
            for (int ask = 0; ask < 4; ++ask) {
                // Up to three more client numbers than members can have, so some asks are for keys
                // with nothing held.
                const std::string key = key_of(pick(clients + 3));
                // The fourth field is drawn from 0 up to what the key holds, inclusive.
                const places::arrival newcomer{pick(6) == 0, plain.held(key),
                                               static_cast<sent>(pick(3)),
                                               pick(plain.held(key) + 1), pick(2) == 0};
                ASSERT_EQ(index.victim(newcomer, key, now, grace), plain.victim(newcomer, key, now))
                    << "seed " << seed << ", step " << step;
                // Its waiters without a whole head that came a while ago, up to a bound.
                const auto before = now - milliseconds(pick(2000));
                const int most = 1 + pick(4);
                const int unfinished = static_cast<int>(
                    std::count_if(plain.members.begin(), plain.members.end(), [&](const auto& m) {
                        return m.second.key == key && m.second.what != sent::whole_head &&
                               m.second.since <= before;
                    }));
                ASSERT_EQ(index.unfinished_of(key, before, most), std::min(unfinished, most))
                    << "seed " << seed << ", step " << step;
                // The index's waiting count for a key is what it holds minus its placed count.
                ASSERT_EQ(index.waiters_of(key),
                          plain.held(key) - (plain.places.count(key) ? plain.places[key] : 0));
            }
            const std::string passed = key_of(pick(clients));
            // An empty key matches no member, since `key_of` never gives one, so this asks the
            // line with nothing passed over.
            ASSERT_EQ(index.first_in_line({}), plain.first(""));
            ASSERT_EQ(index.first_in_line({passed}), plain.first(passed));
            // The first to come of those whose wait is timed: a known client's whole request
            // waits however long.
            const auto* oldest = index.oldest();
            // Every member is timed except a known client's member whose whole head was sent; the
            // oldest is the one with the smallest `order`, the add counter.
            const auto timed = [](const auto& m) {
                return !m.second.known || m.second.what != sent::whole_head;
            };
            auto first = plain.members.end();
            for (auto at = plain.members.begin(); at != plain.members.end(); ++at) {
                if (timed(*at) &&
                    (first == plain.members.end() || at->second.order < first->second.order))
                    first = at;
            }
            // With no timed member, or no member at all, the index must give no oldest.
            if (first == plain.members.end()) {
                ASSERT_EQ(oldest, nullptr) << "seed " << seed << ", step " << step;
            } else {
                ASSERT_NE(oldest, nullptr) << "seed " << seed << ", step " << step;
                ASSERT_EQ(oldest->id, first->first) << "seed " << seed << ", step " << step;
            }
        }
    }
}

TEST(PlaceIndex, ThePlacedAnswerAsThePolicy) {
    for (const unsigned seed : {11u, 12u, 13u, 14u, 15u, 16u}) {
        std::mt19937 random(seed);
        const auto pick = [&](int n) {
            return static_cast<int>(random() % static_cast<unsigned>(n));
        };
        // Between 2 and 13 client keys.
        const int clients = 2 + pick(12);
        places::sending_index index;
        std::map<int, places::sending_index::member> members;
        std::map<std::string, int> places;
        const auto places_of = [&](const std::string& key) {
            return places.count(key) ? places[key] : 0;
        };
        std::uint64_t age = 0;
        clock::time_point now = start;
        for (int step = 0; step < 600; ++step) {
            now += milliseconds(pick(200));
            const int action = pick(10);
            // Actions per step: 0 to 5 (or no members) put, 6 and 7 remove, 8 and 9 set a key's
            // places.
            if (action < 6 || members.empty()) {
                // A newcomer placed on a descriptor, or one heard from again.
                const int id = pick(40);
                places::sending_index::member m;
                m.id = id;
                m.key = members.count(id) && action < 3 ? members[id].key : key_of(pick(clients));
                m.age = members.count(id) && members[id].key == m.key ? members[id].age : age++;
                m.idle = pick(2) == 0;
                m.known = pick(4) == 0;
                m.heard = now - milliseconds(pick(3000));
                // One time in six never stalled; otherwise stalled from between 1000 ms before now
                // and 1999 ms after it.
                m.stalled_at = pick(6) == 0 ? clock::time_point::max()
                                            : now + milliseconds(pick(3000)) - milliseconds(1000);
                m.turns = pick(3) != 0;
                m.placed = members.count(id) && members[id].key == m.key
                               ? members[id].placed
                               : now - milliseconds(pick(8000));
                // A key's first put gives it 1 to 4 places; later set_places can give 0 to 5, also
                // for keys no member has.
                if (!places.count(m.key)) places[m.key] = 1 + pick(4);
                index.put(m, places_of(m.key));
                members[id] = m;
            } else if (action < 8) {
                auto at = members.begin();
                std::advance(at, pick(static_cast<int>(members.size())));
                index.remove(at->first);
                members.erase(at);
            } else {
                const std::string key = key_of(pick(clients));
                places[key] = pick(6);
                index.set_places(key, places[key]);
            }
            for (int ask = 0; ask < 4; ++ask) {
                const std::string own = key_of(pick(clients + 2));
                const bool for_known = pick(3) == 0;
                // Zero for a known client's ask or one ask in five, else the key's places; `still`
                // is then drawn from 0 up to `mine`.
                const int mine = for_known || pick(5) == 0 ? 0 : places_of(own);
                const int still = for_known ? 0 : pick(mine + 1);
                std::unordered_set<int> spared;
                // One ask in three spares the lowest id: it is left out of the policy's list and
                // passed to the index to skip.
                if (!members.empty() && pick(3) == 0) spared.insert(members.begin()->first);
                std::vector<places::sending> all;
                for (const auto& [id, m] : members) {
                    if (spared.count(id)) continue;
                    all.push_back({id, m.key == own, false, places_of(m.key), m.stalled_at <= now,
                                   m.idle, m.heard, m.age, m.known, m.turns, m.placed});
                }
                const bool whole = pick(2) == 0;
                const clock::time_point turn_by =
                    pick(4) == 0 ? clock::time_point::min() : now - milliseconds(pick(6000));
                ASSERT_EQ(index.victim(mine, still, own, now, spared, for_known, whole, turn_by),
                          places::placed_victim(mine, still, all, for_known, whole, turn_by))
                    << "seed " << seed << ", step " << step;
                // The client's own that gives way first at its bound: one making no progress.
                std::vector<places::sending> own_all;
                for (const places::sending& s : all) {
                    if (s.own) own_all.push_back(s);
                }
                // Own members ordered idle first (false `!idle` sorts first), then earliest heard,
                // then lowest age; e.g. an idle one heard 5 s ago comes before a busy one heard 10
                // s ago.
                std::sort(own_all.begin(), own_all.end(), [](const auto& a, const auto& b) {
                    return std::tuple(!a.idle, a.heard, a.age) <
                           std::tuple(!b.idle, b.heard, b.age);
                });
                const places::bound_decision at_bound = places::at_own_bound(
                    {.places = 8, .arriving = 8}, {.places = 32, .arriving = 8}, own_all);
                // The index must name the id `at_own_bound` lets go, or -1 for any other decision.
                ASSERT_EQ(index.stalled_of(own, now, spared),
                          at_bound.what == places::at_bound::let_go ? at_bound.id : -1)
                    << "seed " << seed << ", step " << step;
                // Counts over all members, spared or not, whose key is own and whose stall time
                // has come.
                ASSERT_EQ(index.stalled_count(own, now),
                          std::count_if(members.begin(), members.end(), [&](const auto& m) {
                              return m.second.key == own && m.second.stalled_at <= now;
                          }));
            }
        }
    }
}

}  // namespace
}  // namespace osb::test
