/*
 * Sets libcurl up once per process and gives each transfer its shared options. new_curl_handle
 * runs the one-time global set-up before it makes an easy handle. set_web_options adds the
 * protocol and redirect rules on top of set_time_limits, so a web transfer gets both, while a
 * transfer of another protocol gets only the time-outs.
 */
#include "foundation/platform/curl_setup.h"

#include <mutex>

namespace osb::platform {

void curl_setup_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

curl_handle new_curl_handle() {
    curl_setup_once();
    return curl_handle(curl_easy_init());
}

void set_time_limits(CURL* h, const web_limits& limits) {
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(limits.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total_timeout.count()));
    // The low-speed pair is set only when a time is given; with 0 the handle keeps libcurl's
    // default, which has no such limit.
    if (limits.low_speed_time.count() > 0) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(limits.low_speed_time.count()));
    }
    // A proxy is never asked for the machine itself.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
}

void set_web_options(CURL* h, const web_limits& limits) {
    set_time_limits(h, limits);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, limits.max_redirects);
}

}  // namespace osb::platform
