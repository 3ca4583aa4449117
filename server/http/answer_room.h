// osb::answer_room: the total of the answers the server holds for their clients, counted from
// the moment each is made until it has gone. The connection loop hands the requests that may
// get a large answer (the data requests) to the request threads a few at a time, and only while
// the total has room (next_in_line), so answers waiting for slow readers hold no more than the
// bound and the few answers in the making; the data thread never waits for room. A request
// thread serving a request of the loop holds its room (serving); the code that makes a large
// answer counts it as soon as it is made (counted), so the loop sees it before the handler
// returns; the answer is counted again, as it was handed back, when the handler returns, and
// given back by the loop once it has gone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

namespace osb {

class answer_room {
  public:
    answer_room() = default;
    answer_room(const answer_room&) = delete;
    answer_room& operator=(const answer_room&) = delete;

    // The room of the request this thread serves, for as long as this object lives.
    class serving {
      public:
        // `client`: the connection of a request that waited in line (its client may have gone
        // meanwhile); -1 for one that did not.
        explicit serving(answer_room& room, int client = -1);
        ~serving();  // an answer counted() and not made() is given back here
        serving(const serving&) = delete;
        serving& operator=(const serving&) = delete;
        // Whether the client of a request that waited in line has gone (reset, or its
        // connection failed): its work need not be done. A client that only ended its sending
        // has not gone: it may still read its answer. Any thread, before the handler returns.
        [[nodiscard]] bool client_gone() const;
        // The answer made for this request, `bytes` long, counted from now. Any thread, before
        // the handler returns.
        void counted(std::size_t bytes);
        // The answer the handler handed back, counted from now until gone(), in place of what
        // counted() counted.
        void made(std::size_t bytes);

      private:
        answer_room& room_;
        serving* outer_;
        int client_;
        std::size_t early_ = 0;  // counted() so far; under the room's lock
    };

    // An answer counted by made() has gone (or been given up).
    void gone(std::size_t bytes);
    std::size_t bytes() const;

  private:
    mutable std::mutex mutex_;
    std::size_t bytes_ = 0;
};

// The room of the request the calling thread serves; none on a thread that serves no request
// of a connection loop.
answer_room::serving* serving_answer_room();

// A client whose requests wait in line for the request threads, as the choice of the next
// sees it.
struct in_line_client {
    std::size_t held = 0;      // bytes of its answers held for it (made and not yet gone)
    int handed = 0;            // its requests handed over and not yet answered
    std::uint64_t oldest = 0;  // its request waiting longest: smaller came earlier
};

// Whether a client holding `held` bytes of answers is served while the answers held total
// `total` of `most`: below three quarters of the total every client is; past them only a client
// holding less than `small`, so the last quarter is kept for devices holding little (their
// listings and thumbnails) however many answers other clients leave unread; none once the total
// is reached.
[[nodiscard]] bool served_at(std::size_t held, std::size_t total, std::size_t most,
                             std::size_t small);

// The client whose request waiting longest is handed over next, by its place in `clients`; -1
// when none is served now (served_at). Of those served, the one with the fewest requests handed
// over, then the one waiting longest: clients take turns, so one device's queue of downloads
// never holds another's requests behind it, and a client holding some answers is never passed
// over for as long as another keeps asking.
[[nodiscard]] int next_in_line(std::span<const in_line_client> clients, std::size_t total,
                               std::size_t most, std::size_t small);

}  // namespace osb
