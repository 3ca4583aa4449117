// osb::places indexed: the waiting room and the placed connections still sending, kept in
// order by client, progress and age, so that the place policy's answers (connection_places.h)
// cost O(log n) whatever the crowd. Each index gives the same answer as the policy's function
// over all its members; nothing here touches a socket.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "server/http/connection_places.h"

namespace osb::places {

// The newcomers waiting for a place, grouped by client. The places each client holds are told
// (`set_places`) whenever they change; the waiters it has are counted here.
class waiting_index {
  public:
    struct member {
        int id = -1;
        std::string key;  // its client
        bool known = false;
        waiter::sent what = waiter::sent::nothing;
        clock::time_point since{};  // when it came: its time to wait runs from here
        std::uint64_t order = 0;    // smaller: came earlier (and so, since earlier)
        bool reopened = false;      // its address had its turn a moment ago
    };

    waiting_index();
    ~waiting_index();
    waiting_index(const waiting_index&) = delete;
    waiting_index& operator=(const waiting_index&) = delete;

    // Adds a waiter whose client holds `places` places; its id must be new.
    void add(const member& waiter, int places);
    void remove(int id);
    void set_what(int id, waiter::sent what);
    // The client has become known (it showed the token): its waiters are a known client's from
    // now on. Returns their ids.
    std::vector<int> set_known(std::string_view key);
    // The places the client holds now (of no effect when it has no waiter).
    void set_places(std::string_view key, int places);

    [[nodiscard]] std::size_t size() const { return members_.size(); }
    // The waiters of the client.
    [[nodiscard]] int waiters_of(std::string_view key) const;
    // Of them, those without a whole head that came by `before` (counted up to `most`).
    [[nodiscard]] int unfinished_of(std::string_view key, clock::time_point before, int most) const;
    // The client's waiter last in line (the least sent, then the newest); -1: it has none.
    [[nodiscard]] int last_of(std::string_view key) const;
    // The waiter that came first, none when empty (its `since` tells whether it waited too
    // long); a known client's whose request has come whole is not among them: it waits for its
    // place however long, as its client's requests before it take.
    [[nodiscard]] const member* oldest() const;
    // The waiter to place first (placed_before), among clients not in `passed`; -1: none.
    [[nodiscard]] int first_in_line(const std::unordered_set<std::string>& passed) const;
    // The waiter that gives way for `newcomer` of the client `own` when the room is full
    // (waiting_victim); those that waited `grace` by `now` are past their grace. -1: none does.
    [[nodiscard]] int victim(const arrival& newcomer, std::string_view own, clock::time_point now,
                             clock::duration grace) const;

  private:
    struct group;
    // Orders of the waiters of one client: for the line (known first, then a whole head first,
    // then one new to the house, then the oldest) and for giving way (strangers only: one that
    // sent nothing first, then a part, then a whole head; then the oldest).
    using line_key = std::tuple<bool, int, bool, std::uint64_t, int>;  // !known, -what,
                                                                       // reopened, order, id
    using yield_key = std::tuple<int, std::uint64_t, int>;             // what, order, id
    // Orders of the clients: their best waiter for the line, what it sent and whether new to
    // the house before their places; their best to give way, after how many they hold (most
    // first).
    using client_line_key = std::tuple<bool, int, bool, int, std::uint64_t, std::uint64_t>;
    using client_yield_key = std::tuple<int, int, std::uint64_t, std::uint64_t>;

    void forget_client(group& g);
    void order_client(group& g);

    std::unordered_map<int, member> members_;
    std::unordered_map<std::string, std::unique_ptr<group>> groups_;
    std::set<std::tuple<clock::time_point, std::uint64_t, int>> by_since_;
    std::set<client_line_key> line_;
    std::set<client_yield_key> yield_;
    std::set<std::pair<std::uint64_t, int>> reopened_;  // strangers' that had their turn: order, id
    std::unordered_map<std::uint64_t, group*> by_serial_;
    std::uint64_t next_group_ = 0;
};

// The placed connections still sending their request that may give way: those whose request
// does not carry the token (one that carries it is never added); a known client's only once it
// makes no progress. Each is told when its progress changes: whether it is idle, when it was
// last heard, from when it makes no progress if nothing more comes (`stalled_at`) and whether
// it still sends, taking turns.
class sending_index {
  public:
    struct member {
        int id = -1;
        std::string key;
        std::uint64_t age = 0;  // smaller: came earlier
        bool idle = false;
        clock::time_point heard{};
        clock::time_point stalled_at = clock::time_point::max();
        bool known = false;  // a known client's: never let go for fairness, nor for a stranger
        bool turns = false;  // still sending: a stranger's gives way in turn (placed_victim)
        clock::time_point placed{};
    };

    sending_index();
    ~sending_index();
    sending_index(const sending_index&) = delete;
    sending_index& operator=(const sending_index&) = delete;

    // Adds or updates a member whose client holds `places`.
    void put(const member& m, int places);
    void remove(int id);
    void set_places(std::string_view key, int places);

    // The client's member that makes no progress at `now` and gives way first (an idle one,
    // then the one silent longest, then the oldest), not in `spared`; -1: none.
    [[nodiscard]] int stalled_of(std::string_view key, clock::time_point now,
                                 const std::unordered_set<int>& spared);
    // How many of the client's members make no progress at `now`.
    [[nodiscard]] int stalled_count(std::string_view key, clock::time_point now);
    // The member to let go for a newcomer of the client `own` holding `mine` places, `still` of
    // them making no progress (a known client's counts as one holding none, `for_known`), its
    // request `whole` or not, at `now` (placed_victim); -1: none may go. Those in `spared` are
    // passed over.
    [[nodiscard]] int victim(int mine, int still, std::string_view own, clock::time_point now,
                             const std::unordered_set<int>& spared, bool for_known = false,
                             bool whole = false,
                             clock::time_point turn_by = clock::time_point::min());

  private:
    struct client;
    struct entry;
    using fair_key = std::tuple<int, std::uint64_t, int>;  // -places, age, id
    using still_key =
        std::tuple<bool, clock::time_point, std::uint64_t, int>;  // !idle, heard, age, id

    // Those whose time to stall has come are moved among the stalled.
    void advance(clock::time_point now);
    void unlink(entry& e);
    void link(entry& e);

    std::unordered_map<int, entry> members_;
    std::unordered_map<std::string, std::unique_ptr<client>> clients_;
    std::set<fair_key> fair_;
    std::set<std::pair<clock::time_point, int>> pending_;  // not yet stalled, by stalled_at
    std::map<int, std::set<still_key>> stalled_;           // by the places of their client
    std::map<int, std::set<still_key>> stalled_known_;     // the same, of known clients
    // Strangers' members taking turns, by when they took their places.
    std::set<std::tuple<clock::time_point, std::uint64_t, int>> turns_;  // placed, age, id
    // The best of a client's own members making no progress, among all or strangers' only.
    [[nodiscard]] std::optional<still_key> best_own(std::string_view key,
                                                    const std::unordered_set<int>& spared,
                                                    bool with_known) const;
};

}  // namespace osb::places
