// Reading the body of one request from its connection: the length the head announced, read
// within a deadline from that length, into a buffer that grows with the bytes that come (a
// length announced and never sent costs nothing).
#pragma once

#include <optional>

#include "server/client_socket.h"
#include "server/servlet_request.h"

// Reads the announced body until all of it has come, the client stopped sending or the
// deadline for its length passed: absent without an announced length, refused (nothing read)
// when it is above maxSize. "100 Continue" is sent first when the client asked for it.
RequestBody readRequestBody(osb::client_socket& client, std::optional<long long> announced,
                            bool expectsContinue, long long maxSize, osb::transfer_bounds bounds);
