#include "app/platform/curl_fetcher.h"

#include <curl/curl.h>
#include <glib.h>

#include <memory>
#include <mutex>

#include "app/app_version.h"

namespace osb::platform {

namespace {

struct easy_cleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

struct body_sink {
    std::string text;
    bool too_long = false;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<body_sink*>(user);
    size_t bytes = size * count;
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

curl_fetcher::curl_fetcher() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

fetch_result curl_fetcher::fetch(const std::string& url) {
    fetch_result result;
    if (cancelled_) {
        result.code = CURLE_ABORTED_BY_CALLBACK;
        result.error = "the program is quitting";
        return result;
    }
    std::unique_ptr<CURL, easy_cleanup> handle(curl_easy_init());
    if (!handle) {
        result.code = CURLE_FAILED_INIT;
        result.error = curl_easy_strerror(CURLE_FAILED_INIT);
        return result;
    }
    body_sink sink;
    static const std::string agent = std::string("Kestrelview Server/") + app_short_version;
    CURL* h = handle.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 3L);
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_body));
    // A proxy is never asked for the host itself.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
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
        result.code = -1;
        result.error = "the answer is not UTF-8 text";
        return result;
    }
    result.ok = true;
    result.text = std::move(sink.text);
    return result;
}

}  // namespace osb::platform
