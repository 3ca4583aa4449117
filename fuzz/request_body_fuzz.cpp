// Fuzz target: the request bodies the server reads: a data request's pairs cut at "&26" (with
// the values the dispatch looks up first), and form bodies and query strings cut at "&"; and
// the same bytes as a request head, whose end is found alike whole or arriving in pieces, and
// as a request arriving on the connection loop in pieces: never more taken than asked for.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/string_bridge.h"
#include "server/http/incoming_request.h"
#include "server/http/request_head.h"
#include "server/protocol/data_commands.h"
#include "server/protocol/name_value_list.h"
#include "server/servlets/servlet_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);

    osb::name_value_list pairs;
    pairs.parse(body, "&26");
    if (pairs.names().size() != pairs.values().size()) __builtin_trap();
    (void)pairs.get("datasign");
    (void)pairs.get("path");
    (void)osb::resized_image_size(pairs.get("resolution_size"));
    for (const std::string& name : pairs.names())
        if (!pairs.contains(name)) __builtin_trap();
    if (pairs.size() != 0) pairs.remove(pairs.names().front());

    (void)osb::is_valid_utf8(body);
    RequestRecord record;
    record.method = "POST";
    record.query = body;
    record.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                      {"Content-Length", std::to_string(size)}};
    ServletRequest request(std::move(record), [&body] {
        return RequestBody{RequestBody::State::received, body};
    });
    (void)request.parameters();

    const std::size_t end = findHeadEnd(body);
    if (end != std::string::npos && end > body.size()) __builtin_trap();
    // Arriving in pieces (their sizes taken from the bytes), the head ends at the same place.
    HeadEndFinder pieces;
    std::size_t pieced = std::string::npos;
    for (std::size_t at = 1; at < size && pieced == std::string::npos; at += 1 + (data[at] & 7))
        pieced = pieces.find(std::string_view(body).substr(0, at));
    if (pieced == std::string::npos) pieced = pieces.find(body);
    if (pieced != end || pieces.examined() > 4 * size + 8) __builtin_trap();
    if (const std::optional<RequestHead> head = parseRequestHead(body)) {
        const std::optional<std::string>& path = head->record.path;
        if (path && (path->empty() || path->front() != '/' ||
                     path->find('\0') != std::string::npos ||
                     path->find("/../") != std::string::npos || !osb::is_valid_utf8(*path)))
            __builtin_trap();
        if (head->contentLength && *head->contentLength < 0) __builtin_trap();
        if (head->record.headers.size() > maxHeaderLines) __builtin_trap();
        for (const auto& [name, value] : head->record.headers)
            if (value.find_first_of(std::string_view("\r\0", 2)) != std::string::npos)
                __builtin_trap();
    }

    // The same bytes arriving on the loop, in pieces no larger than asked for, with a small
    // body bound: the body never passes its bound nor its announced length.
    constexpr long long bound = 64;
    IncomingRequest incoming(1024, [](const RequestHead&) { return bound; });
    std::size_t at = 0;
    while (at < size && incoming.wanted() > 0) {
        const std::size_t piece = std::min<std::size_t>(incoming.wanted(), 1 + (data[at] & 15));
        const std::size_t n = std::min(piece, size - at);
        (void)incoming.add(std::string_view(body).substr(at, n));
        at += n;
    }
    const bool whole = incoming.whole();
    const ArrivedRequest arrived = incoming.take();
    if (arrived.body.bytes.size() > static_cast<std::size_t>(bound)) __builtin_trap();
    if (arrived.parsed && arrived.parsed->contentLength &&
        arrived.body.bytes.size() > static_cast<std::size_t>(*arrived.parsed->contentLength))
        __builtin_trap();
    if (arrived.headTooLarge && (!whole || !arrived.head.empty())) __builtin_trap();
    if (arrived.head.size() > 1024) __builtin_trap();
    return 0;
}
