/*
 * Reads a request body of announced length from the client socket under one deadline that grows
 * with that length. It answers 100 Continue first when asked.
 */
#include "server/request_body.h"

#include <algorithm>

RequestBody readRequestBody(osb::client_socket& client, std::optional<long long> announced,
                            bool expectsContinue, long long maxSize, osb::transfer_bounds bounds) {
    using osb::client_socket;
    RequestBody body;
    if (!announced) return body;
    if (*announced < 0 || *announced > maxSize) {
        body.state = RequestBody::State::refused;
        return body;
    }
    body.state = RequestBody::State::received;
    // One deadline covers the Continue line and every read, so a slow sender cannot stretch the
    // transfer chunk by chunk.
    const auto deadline = client_socket::clock::now() + osb::transfer_time(*announced, bounds);
    if (expectsContinue && *announced > 0 &&
        !client.write("HTTP/1.1 100 Continue\r\n\r\n", deadline)) {
        return body;
    }
    const std::size_t length = static_cast<std::size_t>(*announced);
    char chunk[65536];
    while (body.bytes.size() < length) {
        const std::size_t n =
            client.read(chunk, std::min(sizeof chunk, length - body.bytes.size()), deadline);
        // A zero read ends the loop with state still received, so bytes may be shorter than
        // announced.
        if (n == 0) break;
        body.bytes.append(chunk, n);
    }
    return body;
}
