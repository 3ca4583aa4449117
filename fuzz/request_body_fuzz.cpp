// Fuzz target: the request bodies the server reads: a data request's pairs cut at "&26" (with
// the values the dispatch looks up first), and form bodies and query strings cut at "&".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/string_bridge.h"
#include "server/name_value_list.h"
#include "server/process_request.h"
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
    return 0;
}
