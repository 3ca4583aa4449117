// A time source for tests: the time of day stands still until the test moves it.
#pragma once

#include <cmath>

#include "foundation/time_source.h"

namespace osb::test {

class fake_time final : public time_source {
  public:
    explicit fake_time(double seconds = 1000.0) { set(seconds); }
    timeval now() const override { return now_; }

    void set(double seconds) {
        const double whole = std::floor(seconds);
        now_.tv_sec = static_cast<time_t>(whole);
        now_.tv_usec = static_cast<suseconds_t>(std::llround((seconds - whole) * 1e6));
        if (now_.tv_usec >= 1000000) {
            ++now_.tv_sec;
            now_.tv_usec -= 1000000;
        }
    }
    double seconds() const { return static_cast<double>(now_.tv_sec) + now_.tv_usec / 1e6; }
    void advance(double seconds_to_add) { set(seconds() + seconds_to_add); }

  private:
    timeval now_{};
};

}  // namespace osb::test
