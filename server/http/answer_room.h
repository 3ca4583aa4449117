// osb::answer_room: the total of the answers the server holds for their clients, counted from
// the moment each is made until it has gone. Answers that may be large (the data requests')
// are made one at a time on the data thread, each only once the total is below its bound, so
// that answers waiting for slow readers hold no more than the bound and the one answer made
// last. A request thread serving a request of the connection loop holds the loop's room
// (serving); the code that makes a large answer asks that room to wait for the total
// (wait_below_total) and counts the answer as soon as it is made (counted), so the next one
// can be made at once; the answer is counted again, as it was handed back, when the handler
// returns, and given back by the loop once it has gone.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace osb {

class answer_room {
  public:
    explicit answer_room(std::size_t most) : most_(most) {}
    answer_room(const answer_room&) = delete;
    answer_room& operator=(const answer_room&) = delete;

    // The room of the request this thread serves, for as long as this object lives.
    class serving {
      public:
        explicit serving(answer_room& room);
        ~serving();  // an answer counted() and not made() is given back here
        serving(const serving&) = delete;
        serving& operator=(const serving&) = delete;
        // Waits until the answers held are below their total (or the room stops). Any thread.
        void wait_below_total() { room_.wait_below_total(); }
        // The answer made for this request, `bytes` long, counted from now. Any thread, before
        // the handler returns.
        void counted(std::size_t bytes);
        // The answer the handler handed back, counted from now until gone(), in place of what
        // counted() counted.
        void made(std::size_t bytes);

      private:
        answer_room& room_;
        serving* outer_;
        std::size_t early_ = 0;  // counted() so far; under the room's lock
    };

    // An answer counted by made() has gone (or been given up).
    void gone(std::size_t bytes);
    std::size_t bytes() const;
    // How many answers wait to be made until the total has room.
    std::size_t waiting() const;
    // Nobody waits any more: every wait ends at once from now on.
    void stop();

  private:
    void wait_below_total();

    mutable std::mutex mutex_;
    std::condition_variable below_total_;
    std::size_t most_;
    std::size_t bytes_ = 0;
    std::size_t waiting_ = 0;
    bool stopped_ = false;
};

// The room of the request the calling thread serves; none on a thread that serves no request
// of a connection loop.
answer_room::serving* serving_answer_room();

}  // namespace osb
