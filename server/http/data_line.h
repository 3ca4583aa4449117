// osb::data_line: the line of data requests (those that may get a large answer) between the
// connection loop and the request threads, and the answers held for their clients. It keeps, under
// one lock: the requests waiting, by client and in the order they came; those handed over to be
// made; and the bytes of answers each client holds and all clients hold together, counted from
// the moment a request is handed over until its answer has gone. It decides who goes next:
//
//  - at most `at_once` requests are handed over and not yet done with, and `kept_for_small`
//    turns more that only small answers take: a large answer goes only while a turn beyond the
//    kept ones is free, so a small one always finds a thread, however many large answers, its
//    own client's among them, are in the making;
//  - an answer small by its kind (a thumbnail, a listing, metadata, an edit) goes while the total
//    held is below `most`: the room kept for small answers is there whoever asks them, however
//    many large answers the asking client has in flight;
//  - a large answer (a screen, resized or full-resolution image) goes while the total is below
//    three quarters of `most`, or, for a client holding less than `small_holding`, below seven
//    eighths: past three quarters, large answers wait their turn by what their client holds;
//  - of the clients with a request that may go, the one with the fewest handed over, then the
//    one whose request waiting longest came first: clients take turns, and within a client its
//    oldest request that may go goes first;
//  - a large answer whose size is not yet known counts from its hand-over as the last large
//    answer counted did, at least as `small_holding` bytes (its client no longer holds little)
//    and at most an eighth of `most`, then as its size once counted.
//
// Its invariants (data_line.cpp keeps them, each change of its state there):
//  - every request is waiting, handed over or gone, never two of them;
//  - a client's holding is the sum of its handed-over requests' counts and of its answers held,
//    the total the sum over all clients and of answers held for no line (greetings, refusals);
//  - a client is kept only while it has a request waiting or handed over, or bytes held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/http/answer_kind.h"

namespace osb {

struct data_line_limits {
    int at_once = 2;                       // handed over and not yet done with, at most
    std::size_t most = 128u << 20;         // the answers held, all clients together
    std::size_t small_holding = 8u << 20;  // a client holding less holds little
    int kept_for_small = 0;                // turns beyond `at_once` that only small answers take
};

// A client with requests waiting, as the choice of the next sees it.
struct in_line_client {
    std::size_t held = 0;  // bytes of its answers held for it (handed over, made and not gone)
    int handed = 0;        // its requests handed over and not yet done with
    // Its large request waiting longest (smaller came earlier); none: no large one waits.
    std::uint64_t oldest = none;
    // Its small request waiting longest; none: no small one waits.
    std::uint64_t oldest_small = none;
    static constexpr std::uint64_t none = UINT64_MAX;
};

// Which client goes next and whether with its small request (else its large one).
struct next_request {
    int client = -1;  // by its place in the clients given; -1: none goes now
    bool small = false;
};

// The rule of the line alone (see the top), from `total` bytes held of `most`.
[[nodiscard]] next_request next_in_line(std::span<const in_line_client> clients, std::size_t total,
                                        std::size_t most, std::size_t small_holding);

class data_line {
  public:
    explicit data_line(data_line_limits limits);
    data_line(const data_line&) = delete;
    data_line& operator=(const data_line&) = delete;

    // A request of `client` joins the line. `id` names it until it is done with (unique).
    void enqueue(std::uint64_t id, std::string_view client, answer_kind kind);
    // A waiting request leaves the line without its turn; false when it was not waiting.
    bool remove(std::uint64_t id);
    // The waiting request to hand over now; none while none may go.
    [[nodiscard]] std::optional<std::uint64_t> next() const;
    // The waiting request `id` is handed over to be made: it counts from now (see the top).
    void hand_over(std::uint64_t id);
    // The answer of the handed-over request `id` is `bytes` long (made, not yet handed back).
    // Any thread.
    void counted(std::uint64_t id, std::size_t bytes);
    // The request thread is done with request `id`, however it ended; its answer of `bytes`
    // (0: none) is held for its client from now until answer_gone(). Its turn is given back.
    // Any thread; allocates nothing. Nothing for an id not handed over.
    void done_with(std::uint64_t id, std::size_t bytes) noexcept;
    // An answer of no request of the line (a greeting, a refusal) is held from now.
    void answer_held(std::string_view client, std::size_t bytes);
    // An answer held (done_with or answer_held) has gone, or been given up.
    void answer_gone(std::string_view client, std::size_t bytes);

    // The clients with requests waiting of which none may go for want of room (whatever the
    // requests handed over): those for whom another's stalled answer may give way.
    [[nodiscard]] std::vector<std::string> waiting_for_room() const;
    [[nodiscard]] bool empty() const;         // nobody waits
    [[nodiscard]] std::size_t bytes() const;  // the total held
    [[nodiscard]] std::size_t held_by(std::string_view client) const;

  private:
    struct client_state {
        std::set<std::pair<std::uint64_t, std::uint64_t>> small, large;  // (order, id) waiting
        int handed = 0;
        std::size_t held = 0;
    };
    struct request_state {
        std::string client;
        answer_kind kind = answer_kind::small;
        std::uint64_t order = 0;
        bool handed = false;
        std::size_t counted = 0;  // while handed: what it counts now
    };
    using client_map = std::map<std::string, client_state, std::less<>>;

    // The rule applied to those waiting, large requests among them only when `large_may_go`;
    // `order` their clients, by their places in it.
    [[nodiscard]] next_request choose(std::vector<client_map::const_iterator>& order,
                                      bool large_may_go) const;
    void forget_if_idle(client_map::iterator it);
    void add_held(client_state& client, std::size_t bytes);
    void take_held(client_state& client, std::size_t bytes) noexcept;

    const data_line_limits limits_;
    mutable std::mutex mutex_;
    client_map clients_;
    std::unordered_map<std::uint64_t, request_state> requests_;
    std::uint64_t next_order_ = 0;
    int handed_ = 0;
    std::size_t total_ = 0;
    std::size_t large_guess_;  // what a large answer counts before its size is known
};

}  // namespace osb
