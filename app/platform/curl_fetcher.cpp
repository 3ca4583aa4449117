/*
 * Fetches one URL into memory with a fresh libcurl handle for each call. The body is gathered by a
 * write callback with a size cap, and the call ends with a message when the body is too long, when
 * cancel() was called, or when the text is not valid UTF-8. Cancellation goes through one atomic
 * flag: it is checked before starting and by libcurl's progress callback while the transfer runs.
 */
#include "app/platform/curl_fetcher.h"

#include <curl/curl.h>
#include <glib.h>

#include "app/app_version.h"
#include "foundation/platform/curl_setup.h"

namespace osb::platform {

namespace {

// too_long tells the error path why the transfer stopped, since libcurl reports only a write
// error.
struct body_sink {
    std::string text;
    bool too_long = false;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<body_sink*>(user);
    size_t bytes = size * count;
    // With 250 KiB held, an 8 KiB chunk would make 258 KiB, over the 256 KiB cap, so nothing is
    // appended and libcurl fails the transfer.
    if (sink->text.size() + bytes > curl_fetcher::max_body) {
        sink->too_long = true;
        return 0;  // ends the transfer
    }
    sink->text.append(data, bytes);
    return bytes;
}

// A non-zero answer ends the transfer (CURLE_ABORTED_BY_CALLBACK).
int keep_going(void* cancelled, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<std::atomic<bool>*>(cancelled)->load() ? 1 : 0;
}

}  // namespace

curl_fetcher::curl_fetcher() { curl_setup_once(); }

fetch_result curl_fetcher::fetch(const std::string& url) {
    fetch_result result;
    if (cancelled_) {
        result.code = CURLE_ABORTED_BY_CALLBACK;
        result.error = "the program is quitting";
        return result;
    }
    curl_handle handle = new_curl_handle();
    if (!handle) {
        result.code = CURLE_FAILED_INIT;
        result.error = curl_easy_strerror(CURLE_FAILED_INIT);
        return result;
    }
    body_sink sink;
    // Built once per process from the version string.
    static const std::string agent = std::string("Kestrelview Server/") + app_short_version;
    CURL* h = handle.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    web_limits limits;
    limits.connect_timeout = std::chrono::milliseconds(5000);
    limits.total_timeout = std::chrono::milliseconds(10000);
    limits.max_redirects = 3;
    set_web_options(h, limits);
    // Refuses a body whose announced length is over the cap before it arrives; collect catches the
    // ones sent without a length.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_body));
    curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    // Progress calls are off by default; without this keep_going never runs and cancel() would not
    // stop a transfer under way.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, keep_going);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &cancelled_);
    CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) {
        result.code = code;
        result.error = sink.too_long ? "the answer is too long" : curl_easy_strerror(code);
        return result;
    }
    if (!g_utf8_validate(sink.text.data(), static_cast<gssize>(sink.text.size()), nullptr)) {
        // -1 is not a libcurl code, so callers can tell an invalid body from a transfer error.
        result.code = -1;
        result.error = "the answer is not UTF-8 text";
        return result;
    }
    result.ok = true;
    result.text = std::move(sink.text);
    return result;
}

}  // namespace osb::platform
