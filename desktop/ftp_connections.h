// The FTP connections kept between requests: a process-wide pool of libcurl handles, each
// holding at most one logged-in connection, lent to one transfer at a time so that the next
// request to the same server and user reuses the connection instead of logging in again.
// Transfers are driven here rather than by curl_easy_perform, whose loop waits up to a second
// for a reused connection's data channel (libcurl 7.88) before it connects it.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/platform/curl_setup.h"

namespace osb::ftp_connections {

struct multi_deleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using multi_handle = std::unique_ptr<CURLM, multi_deleter>;

// An easy handle and the multi handle whose connection cache holds its one connection.
struct channel {
    platform::curl_handle easy;
    multi_handle multi;
};

// A handle lent out for one transfer (reset: no options set). It goes back to the pool when the
// lease ends, with its connection still open when the transfer left it usable.
class lease {
  public:
    lease() = default;
    lease(std::string key, channel handle);
    ~lease();
    lease(lease&&) noexcept = default;
    lease& operator=(lease&&) = delete;
    lease(const lease&) = delete;
    lease& operator=(const lease&) = delete;

    CURL* get() const { return handle_.easy.get(); }
    explicit operator bool() const { return handle_.easy != nullptr; }

    // Carries out the transfer set up on get(), on the calling thread; libcurl's result.
    CURLcode perform();

  private:
    std::string key_;
    channel handle_;
};

// A handle whose last transfer went to `server` as `user`, else a new one; empty when libcurl
// cannot make one. Any thread.
lease borrow(std::string_view server, std::string_view user);

// Handles idle longer than this are closed when the pool is next used.
inline constexpr std::chrono::seconds idle_limit{60};
// At most this many handles wait in the pool; the longest idle goes first.
inline constexpr std::size_t pool_limit = 8;

// Closes every idle connection (a server that goes away leaves nothing behind). Any thread.
void close_idle();

}  // namespace osb::ftp_connections
