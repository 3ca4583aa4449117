// CoalescedAccessLog: carries the servlets' access reports from the request threads to the
// main loop as counts. Reports gather in a tally under a small lock of their own, and one task
// on the main loop hands the receiver everything gathered since the last hand-over, so a flood
// of requests costs the main loop one task at a time, never one per request.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "server/servlets/servlet.h"

namespace osb {
class run_loop;
}

// The reports gathered between two hand-overs: requests begun, requests ended (an end without
// a begin, as a refused request sends, counts among them), and the latest report's path ("" when
// the latest was an end). A request's begin is never handed over after its end.
struct AccessTally {
    std::uint64_t begun = 0;
    std::uint64_t ended = 0;
    std::string latestPath;
};

class CoalescedAccessLog : public AccessLogDelegate {
  public:
    using Receiver = std::function<void(const AccessTally&)>;

    // The receiver is called on the main loop (not owned; it must outlive the loop's queued
    // tasks, or quit it first).
    CoalescedAccessLog(osb::run_loop& mainLoop, Receiver receiver);

    // Called on any thread: counts the report, and asks the main loop for a hand-over unless
    // one is asked already. Once the loop has quit, reports are dropped.
    void didLogAccess(const std::string& servlet, const std::string& path) override;

  private:
    struct Shared;
    osb::run_loop& mainLoop_;
    std::shared_ptr<Shared> shared_;
};
