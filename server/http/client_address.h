// A client's address as the server logs it, and the key under which it counts the client's
// connections: an IPv4 address as itself (also when an IPv6 socket shows it mapped), an IPv6
// address by its /64 network, which one subscriber's devices share and can move within freely.
#pragma once

#include <sys/socket.h>

#include <string>

namespace osb {

// "203.0.113.5" or "2001:db8::1"; an IPv4 client of a dual-stack socket in its IPv4 form; ""
// for other address families.
std::string address_text(const sockaddr_storage& address);

// "203.0.113.5" or "2001:db8:1:2::/64"; "" for other address families.
std::string client_key(const sockaddr_storage& address);

}  // namespace osb
