// web_fetcher over libcurl: http and https only, a 5-second connect timeout, a 10-second
// limit on the whole transfer, at most three redirects and a body of at most 256 KiB.
#pragma once

#include <atomic>
#include <cstddef>

#include "app/web_fetch.h"

namespace osb::platform {

class curl_fetcher : public web_fetcher {
  public:
    // Sets libcurl up for the process once (thread-safe from here on).
    curl_fetcher();
    [[nodiscard]] fetch_result fetch(const std::string& url) override;
    // Ends the transfers under way within about a second (libcurl's progress calls).
    void cancel() override { cancelled_ = true; }

    static constexpr std::size_t max_body = 256 * 1024;

  private:
    std::atomic<bool> cancelled_{false};
};

}  // namespace osb::platform
