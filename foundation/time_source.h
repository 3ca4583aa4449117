// osb::time_source: where the animator and the click tracker read the time of day, so that
// tests can hand them a clock they move by hand.
#pragma once

#include <sys/time.h>

namespace osb {

class time_source {
  public:
    virtual ~time_source() = default;
    // The current time of day, as gettimeofday gives it.
    virtual timeval now() const = 0;
};

// The real time of day; lives for the whole process.
const time_source& system_time();

}  // namespace osb
