// osb::stopwatch: elapsed wall-clock time over one or more runs, with an observable
// running flag; log_message: the hook for progress texts of long jobs.
#pragma once

#include <sys/time.h>

#include <string_view>

#include "foundation/property.h"

namespace osb {

class stopwatch {
  public:
    // The current time of day, as gettimeofday gives it.
    static timeval time_of_day();
    // Seconds from one time of day to another, microseconds as a fraction.
    static double seconds_between(const timeval& from, const timeval& to);

    // Begins a run: running := true, start_time := at.
    void start(const timeval& at = time_of_day());
    // Ends the running run: stop_time := at, running := false, and the run's length
    // is added to accumulated. Does nothing when no run is going.
    void stop(const timeval& at = time_of_day());
    // The accumulated seconds, plus the length so far of a run still going.
    double elapsed(const timeval& now = time_of_day()) const;

    pbool running{false};
    double accumulated = 0;
    timeval start_time{};
    timeval stop_time{};
};

// The process-wide stopwatch.
stopwatch& global_stopwatch();

// Progress texts of long jobs; this system records nothing.
void log_message(std::string_view text);
void log_message(stopwatch& watch, std::string_view label);

}  // namespace osb
