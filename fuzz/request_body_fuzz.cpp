// Fuzz target: the request bodies the server reads: a data request's pairs cut at "&26" (with
// the values the dispatch looks up first), and form bodies and query strings cut at "&"; and
// the same bytes as a request head, whose end is found alike whole or arriving in pieces.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/string_bridge.h"
#include "server/name_value_list.h"
#include "server/process_request.h"
#include "server/request_head.h"
#include "server/servlet_request.h"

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
    }
    return 0;
}
