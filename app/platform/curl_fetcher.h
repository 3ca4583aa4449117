// web_fetcher over libcurl: http and https only, a 5-second connect timeout, a 10-second
// limit on the whole transfer, at most three redirects and a body of at most 256 KiB.
#pragma once

#include <cstddef>

#include "app/web_fetch.h"

namespace osb::platform {

class curl_fetcher : public web_fetcher {
  public:
    // Sets libcurl up for the process once (thread-safe from here on).
    curl_fetcher();
    fetch_result fetch(const std::string& url) override;

    static constexpr std::size_t max_body = 256 * 1024;
};

}  // namespace osb::platform
