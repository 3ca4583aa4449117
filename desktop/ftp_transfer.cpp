/*
 * Helpers the FTP request and its upload body share. They split a location into server and path,
 * build a percent-encoded url, and strip a path's leading slashes for commands that send it as it
 * stands. prepare sets the login, limits, error buffer and watch on a pooled handle. store borrows
 * a handle for the server and user, feeds a span to libcurl's read callback and checks that all
 * bytes were taken.
 */
#include "desktop/ftp_transfer.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "desktop/ftp_connections.h"
#include "desktop/transfer_watch.h"
#include "foundation/log.h"
#include "foundation/mem_stream.h"
#include "foundation/thread_request.h"

namespace osb::ftp_transfer {

namespace {

// Each byte goes through tolower as unsigned char, so server names compare without regard to
// letter case.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Every byte but the unreserved ones and "/" as %XX.
std::string percent_encoded(std::string_view path) {
    // A byte is written as its high and low four bits: a space (0x20) becomes "%20", a "#" (0x23)
    // becomes "%23".
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The bytes still to send.
struct outgoing {
    // A view only: the bytes must outlive the transfer that reads them.
    std::span<const char> bytes;
    std::size_t sent = 0;
};

// Read callback: copies at most libcurl's buffer (size*count) or what remains. For 10 bytes and a
// 4-byte buffer it gives 4, 4, 2 and then 0, which ends the upload.
size_t give_bytes(char* data, size_t size, size_t count, void* user) {
    auto* out = static_cast<outgoing*>(user);
    const std::size_t n = std::min(size * count, out->bytes.size() - out->sent);
    std::copy_n(out->bytes.data() + out->sent, n, data);
    out->sent += n;
    return n;
}

// Answers the full count so libcurl takes the data as consumed; a smaller count would end the
// transfer with an error.
size_t ignore(char*, size_t size, size_t count, void*) {
    return size * count;
}

}  // namespace

location split_location(std::string_view text) {
    const std::size_t scheme_end = text.find("://");
    if (scheme_end != std::string_view::npos) text.remove_prefix(scheme_end + 3);
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return {std::string(text), "/"};
    return {std::string(text.substr(0, slash)), std::string(text.substr(slash))};
}

std::optional<std::string> path_on(std::string_view argument, const std::string& server) {
    if (argument.find("://") != std::string_view::npos) {
        location at = split_location(argument);
        if (lower(at.server) != lower(server)) return std::nullopt;
        return at.path;
    }
    // The server must be followed by "/": on server "host", "HOST/x" gives "/x", while "hostile/x"
    // falls through and is kept whole as a plain path.
    if (argument.size() > server.size() &&
        lower(argument.substr(0, server.size())) == lower(server) && argument[server.size()] == '/')
        return std::string(argument.substr(server.size()));
    return std::string(argument);
}

std::string url_of(const std::string& server, std::string_view path) {
    std::string relative(path);
    if (relative.empty() || relative.front() != '/') relative.insert(relative.begin(), '/');
    return "ftp://" + server + percent_encoded(relative);
}

std::string command_path(std::string_view path) {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    return std::string(path);
}

void prepare(CURL* h, const std::string& user, const std::string& password,
             const platform::web_limits& limits, std::chrono::seconds reply_time, char* error,
             transfer_watch* watch) {
    platform::set_time_limits(h, limits);
    // Only ftp is allowed, so no url given to this handle reaches another protocol.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
    // A server that is slow to answer a command ends the request as a slow transfer does.
    std::chrono::seconds reply = reply_time;
    // The shorter positive limit wins. reply 30 with a speed window of 10 gives 10; reply 0 with a
    // window of 10 gives 10; both 0 sets no reply timeout.
    if (limits.low_speed_time.count() > 0 && (reply.count() <= 0 || limits.low_speed_time < reply))
        reply = limits.low_speed_time;
    if (reply.count() > 0)
        curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(reply.count()));
    curl_easy_setopt(h, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, password.c_str());
    // libcurl writes here on failure; the caller's buffer must be CURL_ERROR_SIZE long and live
    // while the handle is used.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, ignore);
    // Large reads: fewer wake-ups per file.
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 512L * 1024);
    if (watch) watch->install(h, limits.total_timeout);
}

int store(const store_target& target, std::span<const char> bytes, std::string_view command,
          const thread_request* watcher, const std::atomic<bool>* stop) {
    // Handles are pooled by server and user; an empty lease means none could be made.
    ftp_connections::lease handle = ftp_connections::borrow(target.server, target.user);
    if (!handle) {
        log(log_level::error, "desktop", "FTP request: libcurl could not make a handle");
        return CURLE_FAILED_INIT;
    }
    CURL* h = handle.get();
    char error[CURL_ERROR_SIZE] = {};
    transfer_watch watch(target.limits.low_speed_bytes, target.speed_grace,
                         static_cast<std::int64_t>(bytes.size()), watcher, stop);
    prepare(h, target.user, target.password, target.limits, target.reply_time, error, &watch);
    const std::string url = url_of(target.server, target.path);
    outgoing out{bytes};
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    if (target.append) curl_easy_setopt(h, CURLOPT_APPEND, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, give_bytes);
    curl_easy_setopt(h, CURLOPT_READDATA, &out);
    // The declared size lets the server and libcurl know when the file is complete.
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, ignore);
    // The watch passes perform's code through and may give CURLE_OPERATION_TIMEDOUT when the speed
    // floor was missed.
    CURLcode done = watch.result(handle.perform());
    // libcurl reporting success while the callback left bytes unsent still counts as a failed
    // store.
    if (done == CURLE_OK && out.sent != bytes.size()) done = CURLE_SEND_ERROR;
    if (done != CURLE_OK) {
        logf(log_level::warning, "desktop", "FTP %.*s on %s failed: %s",
             static_cast<int>(command.size()), command.data(), target.server.c_str(),
             error[0] ? error : curl_easy_strerror(done));
        return static_cast<int>(done);
    }
    return 0;
}

}  // namespace osb::ftp_transfer
