// osb::answer_room: the total of the answers the server holds for their clients, counted from
// the moment each is made until it has gone. Answers that may be large (the data requests')
// are made one at a time, each only while the total is below its bound, so that answers
// waiting for slow readers hold no more than the bound and the one answer made last. A
// request thread serving a request of the connection loop holds the loop's room (serving);
// the code about to make a large answer asks for its turn (wait_for_answer_room) on that
// thread; the answer is counted when the handler hands it back, and given back by the loop
// once it has gone.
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
        ~serving();  // a turn taken and not ended by made() ends here
        serving(const serving&) = delete;
        serving& operator=(const serving&) = delete;
        // The answer the handler made, counted from now until gone(); ends the turn.
        void made(std::size_t bytes);

      private:
        answer_room& room_;
        answer_room* outer_;
    };

    // An answer counted by made() has gone (or been given up).
    void gone(std::size_t bytes);
    std::size_t bytes() const;
    // Nobody waits any more: every turn is given at once from now on.
    void stop();

  private:
    friend void wait_for_answer_room();
    void take_turn();
    void end_turn();

    mutable std::mutex mutex_;
    std::condition_variable turn_free_;
    std::size_t most_;
    std::size_t bytes_ = 0;
    bool turn_taken_ = false;
    bool stopped_ = false;
};

// On a thread about to make an answer that may be large: waits until no other such answer is
// being made and the answers held are below their total. Does nothing on a thread that serves
// no request of a connection loop, or that has its turn already.
void wait_for_answer_room();

}  // namespace osb
