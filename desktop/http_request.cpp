/*
 * Makes the GET behind http_request::execute. get checks the url and the user agent, then builds a
 * libcurl easy handle whose body goes through keep_body into the answer's memory stream under
 * memory_cap, and turns the outcome into one code. execute wraps get: it empties the body on any
 * code other than 0, stores the code on the answer, then calls finish_execute. Every refusal check
 * runs before a handle is made, so a refused request sends nothing.
 */
#include "desktop/http_request.h"

#include <algorithm>
#include <cctype>

#include "desktop/transfer_watch.h"
#include "desktop/web_commands.h"
#include "foundation/log.h"
#include "foundation/url.h"

namespace osb {

namespace {

constexpr std::string_view subsystem = "desktop";

// The answer's body, held to a cap.
struct received {
    mem_stream* body = nullptr;
    std::int64_t cap = 0;
    bool over = false;  // the server sent more than the cap
};

// libcurl's write callback: returning a count other than size * count makes libcurl end the
// transfer. over is set so get reports request_too_large rather than libcurl's write error.
// Example: cap 1000 with 900 bytes held and a 200-byte chunk: 200 > 100, so nothing is written.
size_t keep_body(char* data, size_t size, size_t count, void* user) {
    auto* into = static_cast<received*>(user);
    const auto bytes = static_cast<std::int64_t>(size * count);
    if (bytes > into->cap - into->body->size.value) {
        into->over = true;
        return 0;  // ends the transfer
    }
    const std::int64_t written =
        into->body->write(std::span<const char>(data, static_cast<std::size_t>(bytes)), 0, bytes);
    // A short write to the memory stream also ends the transfer, but over stays false, so it comes
    // back as libcurl's failure code.
    return written == bytes ? static_cast<size_t>(bytes) : 0;  // 0 ends the transfer
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

http_reponse::http_reponse() {
    body.open();
}

http_request::http_request() {
    body.open();
    command = http_get;
    header.set("Content-type: application/xml");
    spare_number.set(0);
    result.reset();
    cancelled.set(false);
    own_thread = false;
    spare_word = 0;
}

void http_request::set_url(std::string_view new_url) {
    url.set(std::string(new_url));
}

std::unique_ptr<thread_reponse> http_request::execute() {
    auto answer = std::make_unique<http_reponse>();
    const int code = get(*answer);
    if (code != 0) answer->body.open();  // a failure leaves nothing received
    answer->code.set(code);
    finish_execute();
    return answer;
}

int http_request::get(http_reponse& answer) {
    const std::string& given = url.value;
    if (holds_line_break(given) || holds_line_break(user_agent.value)) {
        log(log_level::warning, subsystem,
            "HTTP request refused: its url or user agent holds a line break or a zero byte");
        return request_refused;
    }
    const std::string target = given.find("://") == std::string::npos ? "http://" + given : given;
    const std::string shown = url_without_login(target);
    if (command != http_get) {
        logf(log_level::warning, "desktop", "HTTP request %s %s refused: only GET is made",
             command.c_str(), shown.c_str());
        return request_unsupported;
    }
    // The scheme is lowered before it is compared with url_scheme_http and url_scheme_https.
    const std::string scheme = lower(url_scheme(target));
    if (scheme != url_scheme_http && scheme != url_scheme_https) {
        logf(log_level::warning, "desktop", "HTTP request for %s refused: not an http or https url",
             shown.c_str());
        return request_unsupported;
    }
    if (url_has_login(target)) {
        logf(log_level::warning, "desktop",
             "HTTP request for %s refused: a login is never sent in a url", shown.c_str());
        return request_refused;
    }

    platform::curl_handle handle = platform::new_curl_handle();
    if (!handle) {
        log(log_level::error, subsystem, "HTTP request: libcurl could not make a handle");
        // A missing handle returns libcurl's own CURLE_FAILED_INIT, the same kind of code a failed
        // transfer gives.
        return CURLE_FAILED_INIT;
    }
    CURL* h = handle.get();
    // libcurl writes its message here during curl_easy_perform; the buffer is a local of this
    // function, so it outlives that call.
    char error[CURL_ERROR_SIZE] = {};
    platform::set_web_options(h, limits);
    curl_easy_setopt(h, CURLOPT_URL, target.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.value.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    // A negative memory_cap becomes 0, and then any non-empty body overflows.
    received bytes{&answer.body, std::max<std::int64_t>(memory_cap, 0)};
    // An answer that says it is larger is not even started.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(bytes.cap));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, keep_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &bytes);
    // After set_web_options: the floor's whole time replaces the transfer's.
    transfer_watch watch(limits.low_speed_bytes, speed_grace, bytes.cap, this, stop);
    watch.install(h, limits.total_timeout);
    const CURLcode done = watch.result(curl_easy_perform(h));
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // When no HTTP answer came, status keeps its -1.
    if (status > 0) answer.status.set(static_cast<int>(status));
    // Checked before done: an overflow in keep_body also makes done a write error. libcurl's own
    // size refusal is reported the same way.
    if (bytes.over || done == CURLE_FILESIZE_EXCEEDED) {
        logf(log_level::warning, "desktop",
             "GET %s failed: the answer is larger than the limit of %lld bytes", shown.c_str(),
             static_cast<long long>(bytes.cap));
        return request_too_large;
    }
    if (done != CURLE_OK) {
        logf(log_level::warning, "desktop", "GET %s failed: %s", shown.c_str(),
             error[0] ? error : curl_easy_strerror(done));
        return static_cast<int>(done);
    }
    // A status outside 2xx becomes the code itself, for example 404; execute then empties the
    // body.
    if (status < 200 || status > 299) {
        logf(log_level::warning, "desktop", "GET %s answered %ld", shown.c_str(), status);
        return static_cast<int>(status);
    }
    // Back to the start of a memory stream: never fails.
    (void)answer.body.seek(0, seek_start);
    return 0;
}

}  // namespace osb
