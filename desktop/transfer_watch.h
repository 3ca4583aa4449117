// What ends a transfer besides its caps: the request's cancel (its cancelled flag, or a stop
// flag its caller holds) and a speed floor that no burst can beat. libcurl's own floor is a
// moving average over a few seconds, which a burst lifts again and again; here, after a grace,
// the average since the transfer began must stay above the floor, and a file's transfer has a
// whole time: the grace and its size (announced, else its cap) at the floor.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace osb {

class thread_request;

class transfer_watch {
  public:
    using clock = std::chrono::steady_clock;

    // floor: bytes a second (0 or less: none); cap: the most bytes the transfer may move (its
    // whole time when no size is announced); request and stop: what cancels it (either may be
    // null). The clock starts now.
    transfer_watch(long floor, std::chrono::seconds grace, std::int64_t cap,
                   const thread_request* request, const std::atomic<bool>* stop);

    // Gives libcurl the progress callback and, when a floor is set, the whole time the cap
    // allows (a shorter announced size is held to in the callback).
    // `total` is a whole time the transfer has anyway (0: none); the shorter one holds.
    void install(CURL* handle, std::chrono::milliseconds total = std::chrono::milliseconds(0));

    // Whether the transfer is to end now, given the bytes moved so far and the size announced
    // (0 when none); records a time-out when the floor or the whole time ended it.
    [[nodiscard]] bool should_end(std::int64_t moved, std::int64_t announced);
    // The size a server announced by other means than libcurl learns of (a reply seen on the
    // control connection); the larger of it and libcurl's counts.
    void announce(std::int64_t size) { announced_ = size; }

    // Whether the floor or the whole time ended it (libcurl then reports the callback's abort).
    [[nodiscard]] bool timed_out() const { return timed_out_; }
    // libcurl's result with an end by the floor made CURLE_OPERATION_TIMEDOUT.
    [[nodiscard]] CURLcode result(CURLcode done) const;

    // The whole time of a transfer of `size` bytes at the floor after the grace, in
    // milliseconds (saturated); 0 without a floor.
    [[nodiscard]] static std::int64_t whole_time_ms(long floor, std::chrono::seconds grace,
                                                    std::int64_t size);

  private:
    static int progress(void* self, curl_off_t download_total, curl_off_t downloaded,
                        curl_off_t upload_total, curl_off_t uploaded);

    long floor_;
    std::chrono::seconds grace_;
    std::int64_t cap_;
    const thread_request* request_;
    const std::atomic<bool>* stop_;
    clock::time_point start_;
    bool timed_out_ = false;
    std::int64_t announced_ = 0;
};

}  // namespace osb
