/*
 * One curl transfer is watched through its progress callback. It ends when the caller cancels or
 * stops, when it outlasts the grace plus its size at the floor speed, or when its average since
 * the start falls below the floor after the grace. install must run on the handle before the
 * transfer starts. result then turns curl's callback abort into a timeout when the watch ended it
 * for time.
 */
#include "desktop/transfer_watch.h"

#include <algorithm>
#include <limits>

#include "foundation/thread_request.h"

namespace osb {

namespace {

// This is the longest whole time in milliseconds. It stays within long because install hands it to
// CURLOPT_TIMEOUT_MS as a long.
constexpr std::int64_t longest_ms = std::numeric_limits<long>::max() / 2;

}  // namespace

transfer_watch::transfer_watch(long floor, std::chrono::seconds grace, std::int64_t cap,
                               const thread_request* request, const std::atomic<bool>* stop)
    : floor_(floor),
      grace_(std::max(grace, std::chrono::seconds(0))),
      cap_(std::max<std::int64_t>(cap, 0)),
      request_(request),
      stop_(stop),
      start_(clock::now()) {}

// Example: floor 4096, grace 30 s, size 1048576 gives 256 s, so 30000 + 256000 = 286000 ms. A
// floor of zero or less returns 0, meaning no limit.
std::int64_t transfer_watch::whole_time_ms(long floor, std::chrono::seconds grace,
                                           std::int64_t size) {
    if (floor <= 0) return 0;
    const std::int64_t grace_ms =
        std::clamp<std::int64_t>(grace.count(), 0, longest_ms / 1000) * 1000;
    const std::int64_t bytes = std::max<std::int64_t>(size, 0);
    // size / floor seconds, in milliseconds, without passing the longest.
    const std::int64_t seconds = bytes / floor;
    // This comparison catches sizes whose time would pass the longest before any multiplication
    // can overflow.
    if (seconds > (longest_ms - grace_ms) / 1000) return longest_ms;
    // The remainder is scaled in long double, since (bytes % floor) * 1000 could overflow with a
    // huge floor.
    const auto part = static_cast<std::int64_t>(static_cast<long double>(bytes % floor) * 1000 /
                                                static_cast<long double>(floor));
    const std::int64_t ms = seconds * 1000 + part;
    return std::min(longest_ms, grace_ms + ms);
}

void transfer_watch::install(CURL* handle, std::chrono::milliseconds total) {
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
    std::int64_t whole = whole_time_ms(floor_, grace_, cap_);
    // The caller's total wins when it is shorter or the watch sets none. For example, 60000
    // against 286000 gives 60000.
    if (total.count() > 0 && (whole <= 0 || total.count() < whole)) whole = total.count();
    if (whole > 0) curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(whole));
}

bool transfer_watch::should_end(std::int64_t moved, std::int64_t announced) {
    if (request_ != nullptr && request_->cancelled.value.load()) return true;
    if (stop_ != nullptr && stop_->load()) return true;
    if (floor_ <= 0) return false;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start_).count();
    // The whole time of what is announced (within the cap), else of the cap.
    const std::int64_t size = announced > 0 ? std::min(announced, cap_) : cap_;
    const bool too_long = elapsed > whole_time_ms(floor_, grace_, size);
    // After the grace, the average since the start: moved / elapsed below the floor.
    const bool too_slow = elapsed > grace_.count() * 1000 &&
                          static_cast<long double>(std::max<std::int64_t>(moved, 0)) * 1000 <
                              static_cast<long double>(floor_) * elapsed;
    // Once set, timed_out_ stays true for every later call.
    if (too_long || too_slow) timed_out_ = true;
    return timed_out_;
}

// Cancel and stop return before timed_out_ is set, so their abort stays CURLE_ABORTED_BY_CALLBACK.
CURLcode transfer_watch::result(CURLcode done) const {
    return timed_out_ && done == CURLE_ABORTED_BY_CALLBACK ? CURLE_OPERATION_TIMEDOUT : done;
}

int transfer_watch::progress(void* self, curl_off_t download_total, curl_off_t downloaded,
                             curl_off_t upload_total, curl_off_t uploaded) {
    auto* watch = static_cast<transfer_watch*>(self);
    // Download and upload counts are added, so one watch serves either direction.
    const std::int64_t moved = static_cast<std::int64_t>(downloaded) + uploaded;
    const std::int64_t announced =
        std::max<std::int64_t>({download_total, upload_total, watch->announced_});
    return watch->should_end(moved, announced) ? 1 : 0;
}

}  // namespace osb
