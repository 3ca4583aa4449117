/*
 * Renders a socket address as text in two ways. IPv4 addresses, and IPv6 ones that map IPv4, both
 * come out as plain IPv4 text through ipv4_of. For the connection key, other IPv6 addresses keep
 * only their first 64 bits and get "/64" appended. Unknown families give "".
 */
#include "server/http/client_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace osb {
namespace {

// The IPv4 address of an IPv4 socket address, or of an IPv6 one that maps IPv4; null otherwise.
const void* ipv4_of(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET)
        return &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr;
    if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        // The last four of the sixteen bytes of a mapped address hold the IPv4 address.
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) return &v6->sin6_addr.s6_addr[12];
    }
    return nullptr;
}

std::string text_of(int family, const void* address) {
    char text[INET6_ADDRSTRLEN] = {};
    // A conversion failure yields "" rather than partial text.
    if (!::inet_ntop(family, address, text, sizeof text)) return std::string();
    return text;
}

}  // namespace

std::string address_text(const sockaddr_storage& address) {
    if (const void* v4 = ipv4_of(address)) return text_of(AF_INET, v4);
    if (address.ss_family != AF_INET6) return std::string();
    return text_of(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr);
}

std::string client_key(const sockaddr_storage& address) {
    if (const void* v4 = ipv4_of(address)) return text_of(AF_INET, v4);
    if (address.ss_family != AF_INET6) return std::string();
    in6_addr network = reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr;
    // Clearing bytes 8–15 keeps the /64 prefix, so 2001:db8:1:2:aa::1 becomes 2001:db8:1:2::/64.
    std::memset(&network.s6_addr[8], 0, 8);
    return text_of(AF_INET6, &network) + "/64";
}

}  // namespace osb
