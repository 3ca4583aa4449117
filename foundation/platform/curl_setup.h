// libcurl for the whole program: the process-wide set-up, an owning easy handle, the options
// every web transfer shares (http and https only, redirects, time-outs), and the checks made on
// a text before it is handed to a server.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace osb::platform {

struct curl_easy_deleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using curl_handle = std::unique_ptr<CURL, curl_easy_deleter>;

// Sets libcurl up for the process once; safe from any thread.
void curl_setup_once();
// A new easy handle after the set-up; null when libcurl cannot make one.
curl_handle new_curl_handle();

struct web_limits {
    // How long making the connection may take.
    std::chrono::milliseconds connect_timeout{5000};
    // The whole transfer's limit; 0 for none.
    std::chrono::milliseconds total_timeout{0};
    // The transfer ends when it moves fewer than low_speed_bytes a second for this long; 0 for
    // no such limit.
    std::chrono::seconds low_speed_time{0};
    long low_speed_bytes = 1;
    long max_redirects = 3;
};

// http and https only, redirects followed (to http and https only) up to the limit, the
// time-outs, no signals, and no proxy for the machine itself.
void set_web_options(CURL* handle, const web_limits& limits);
// The same time-outs and no signals, for a transfer of another protocol (no redirects).
void set_time_limits(CURL* handle, const web_limits& limits);

}  // namespace osb::platform
