// The pace a request body or an answer must keep on its connection. No fixed total: after a
// grace, the bytes moved on average since the transfer began must stay at or above a floor,
// so an honest slow link gets any length through while one that stalls or trickles is ended;
// and a transfer that moves nothing for a while is ended whatever its average.
#pragma once

#include <chrono>
#include <cstddef>

namespace osb {

struct pace_bounds {
    std::size_t floor = 0;  // bytes a second on average since the start, after the grace (0: none)
    std::chrono::milliseconds grace{10000};
    std::chrono::milliseconds stall{0};  // nothing moved for this long ends it (0: no bound)
};

class transfer_pace {
  public:
    using clock = std::chrono::steady_clock;

    transfer_pace(pace_bounds bounds, clock::time_point start)
        : bounds_(bounds), start_(start), progressed_(start) {}

    // The bytes moved since the start (a count that only grows), as seen at `now`.
    void moved(std::size_t total, clock::time_point now);
    // Whether the transfer has fallen behind its pace at `now`: below the floor after the
    // grace, or nothing moved for the stall bound.
    [[nodiscard]] bool behind(clock::time_point now) const;
    // Whether the bytes moved on average since the start are below the floor at `now`, grace
    // or not, once `after` has passed since the start (never without a floor).
    [[nodiscard]] bool below_floor(clock::time_point now, clock::duration after) const;
    // From when below_floor(now, after) holds if no more bytes move; the end of time without a
    // floor.
    [[nodiscard]] clock::time_point below_floor_from(clock::duration after) const;
    // Time in which the transfer was held back by the server, not counted against it.
    void held_for(clock::duration time);
    std::size_t total() const { return moved_; }
    // When the count last grew (the start, before it did).
    clock::time_point progressed() const { return progressed_; }

  private:
    pace_bounds bounds_;
    clock::time_point start_;
    clock::time_point progressed_;  // when the count last grew
    std::size_t moved_ = 0;
};

}  // namespace osb
