// What the transport makes of one request for whoever serves it: the parsed head (method, path,
// query, headers as sent) and the body as it arrived.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

// The body of a request: absent without a "Content-Length" header, refused when the announced
// length is above the server's limit (nothing is read then), else the bytes received, which may
// be fewer than announced when the client stopped sending.
struct RequestBody {
    enum class State { absent, received, refused };
    State state = State::absent;
    std::string bytes;
};

// What the web server parsed of one request.
struct RequestRecord {
    std::string method;                // "GET", "POST", ...
    std::optional<std::string> path;   // percent-decoded; none when not valid UTF-8
    std::optional<std::string> query;  // as sent, after the first "?"; none without "?"
    std::vector<std::pair<std::string, std::string>> headers;  // in the order received
};
