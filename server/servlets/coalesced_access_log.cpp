#include "server/servlets/coalesced_access_log.h"

#include <limits>
#include <mutex>
#include <utility>

#include "foundation/run_loop.h"

namespace {

void count_one(std::uint64_t& count) {
    if (count < std::numeric_limits<std::uint64_t>::max()) ++count;
}

}  // namespace

// What the reporting threads and the main loop's hand-over task share; the task holds it too,
// so a hand-over still queued when the log goes finds it there.
struct CoalescedAccessLog::Shared {
    std::mutex mutex;
    AccessTally gathered;
    bool handOverAsked = false;  // a hand-over task is queued and has not yet taken the tally
    Receiver receiver;
};

CoalescedAccessLog::CoalescedAccessLog(osb::run_loop& mainLoop, Receiver receiver)
    : mainLoop_(mainLoop), shared_(std::make_shared<Shared>()) {
    shared_->receiver = std::move(receiver);
}

void CoalescedAccessLog::didLogAccess(const std::string&, const std::string& path) {
    {
        std::lock_guard lock(shared_->mutex);
        count_one(path.empty() ? shared_->gathered.ended : shared_->gathered.begun);
        shared_->gathered.latestPath = path;
        if (shared_->handOverAsked) return;
        shared_->handOverAsked = true;
    }
    // Posted outside the lock: the reporting threads never wait on the main loop's lock while
    // holding the tally's. A quit main loop drops the task and, with it, the reports.
    (void)mainLoop_.post([shared = shared_] {
        AccessTally tally;
        {
            std::lock_guard lock(shared->mutex);
            tally = std::exchange(shared->gathered, AccessTally{});
            shared->handOverAsked = false;
        }
        if (shared->receiver) shared->receiver(tally);
    });
}
