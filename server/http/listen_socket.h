// The listening sockets of the HTTP server, from a text naming where to listen: "8000" (every
// address, IPv6 and IPv4 on one dual-stack socket), "127.0.0.1:8000" (one IPv4 address),
// "[::1]:8000" (one IPv6 address; "[::]:8000" is dual-stack) or several of these joined by ",".
// Port 0 asks for a free port.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/posix_file.h"

namespace osb {

// Non-blocking listening sockets for every entry; empty (and the reason in error) when one of
// them cannot be opened, bound or listened on.
std::vector<unique_fd> open_listeners(std::string_view spec, std::string& error);

// The TCP port a socket is bound to; 0 when unknown.
int bound_port(int fd);

}  // namespace osb
