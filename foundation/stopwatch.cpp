// osb::stopwatch and the log hook.
#include "foundation/stopwatch.h"

namespace osb {

timeval stopwatch::time_of_day() {
    timeval now{};
    gettimeofday(&now, nullptr);
    return now;
}

double stopwatch::seconds_between(const timeval& from, const timeval& to) {
    return (static_cast<double>(to.tv_sec) + static_cast<double>(to.tv_usec) / 1e6) -
           (static_cast<double>(from.tv_sec) + static_cast<double>(from.tv_usec) / 1e6);
}

void stopwatch::start(const timeval& at) {
    // Starting while a run is going replaces start_time without adding the earlier run to
    // accumulated.
    running.set(true);
    start_time = at;
}

void stopwatch::stop(const timeval& at) {
    // An early return when no run is going keeps a second stop from adding the same run twice.
    if (!running.value) return;
    stop_time = at;
    running.set(false);
    accumulated += seconds_between(start_time, stop_time);
}

double stopwatch::elapsed(const timeval& now) const {
    // Example: accumulated 2.0 and a run started at 10.0 s, with now at 13.5 s, gives 5.5.
    return running.value ? seconds_between(start_time, now) + accumulated : accumulated;
}

stopwatch& global_stopwatch() {
    static stopwatch instance;
    return instance;
}

void log_message(std::string_view) {}
void log_message(stopwatch&, std::string_view) {}

}  // namespace osb
