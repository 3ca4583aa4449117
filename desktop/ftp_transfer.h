// The pieces the FTP request and its upload body share: taking a location apart, forming the
// url libcurl is given, preparing a borrowed handle, and storing bytes at a path.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/platform/curl_setup.h"

namespace osb {

class thread_request;
class transfer_watch;

namespace ftp_transfer {

// A location taken apart: the server ("host[:port]") and the path on it ("/" at least).
struct location {
    std::string server;
    std::string path;
};

// "ftp://host:port/path" or "host:port/path".
location split_location(std::string_view text);

// The argument as a path on `server`: a url (or server text and path) of the same server gives
// its path, a plain path is itself; another server's gives nothing.
[[nodiscard]] std::optional<std::string> path_on(std::string_view argument,
                                                 const std::string& server);

// The url of a path on the server, percent-encoded. Paths count from the login folder, as
// they do for every command: "/" is the folder the login lands in.
std::string url_of(const std::string& server, std::string_view path);

// The path as the argument of a command sent as it stands (DELE, MKD, RMD, RNFR, RNTO), counted
// from the login folder as url paths are: the path without its leading slashes.
std::string command_path(std::string_view path);

// Login, time limits (a reply on the control connection may take reply_time, or the speed
// window when that is shorter), the error buffer and, when `watch` is given, its cancel and
// floor, on a handle fresh from the pool.
void prepare(CURL* handle, const std::string& user, const std::string& password,
             const platform::web_limits& limits, std::chrono::seconds reply_time, char* error,
             transfer_watch* watch);

// Where and as whom bytes are stored.
struct store_target {
    std::string server;
    std::string path;
    std::string user;
    std::string password;
    platform::web_limits limits;
    std::chrono::seconds reply_time{30};
    // The grace of the speed floor (limits.low_speed_bytes) the whole store is held to.
    std::chrono::seconds speed_grace{0};
    bool append = false;  // add to the end of the file instead of replacing it
};

// Stores `bytes` at the target (a new file, a replaced one, or the end of one when appending);
// 0 once the server has confirmed all of them, else libcurl's code (logged without the
// password; CURLE_OPERATION_TIMEDOUT below the floor). `command` names the request in the log;
// the request's cancel, and `stop` when given, end the store.
int store(const store_target& target, std::span<const char> bytes, std::string_view command,
          const thread_request* watcher, const std::atomic<bool>* stop = nullptr);

}  // namespace ftp_transfer
}  // namespace osb
