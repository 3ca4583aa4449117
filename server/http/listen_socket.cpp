/*
 * Turns each comma-separated entry of the spec into a socket address and opens a non-blocking,
 * close-on-exec listening socket for it. A bare port first tries a dual-stack IPv6 wildcard socket
 * and falls back to IPv4 when the host has no IPv6. "host:port" entries pick the family by whether
 * the host is bracketed. open_listeners succeeds for all entries or returns none, and bound_port
 * reads back the port a socket got.
 */
#include "server/http/listen_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <cerrno>
#include <cstring>

#include "foundation/text.h"

namespace osb {
namespace {

// Only one to five ASCII digits pass, so the value stays at most 99999 and fits an int before the
// range check: "65536" is refused, "0" accepted.
bool parse_port(std::string_view text, int& port) {
    if (text.empty() || text.size() > 5) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > 65535) return false;
    port = value;
    return true;
}

std::string system_error(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// A bound, listening, non-blocking socket for the address; closed when anything fails.
unique_fd listen_on(const sockaddr_storage& address, socklen_t length, bool dual_stack,
                    std::string& error) {
    // Held in a unique_fd, so each early return below closes the socket.
    unique_fd fd(::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) {
        error = system_error("socket");
        return unique_fd();
    }
    const int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (address.ss_family == AF_INET6) {
        // Clearing IPV6_V6ONLY lets IPv4 clients reach the same socket as IPv4-mapped IPv6
        // addresses.
        const int v6only = dual_stack ? 0 : 1;
        ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
    }
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        error = system_error("bind");
        return unique_fd();
    }
    if (::listen(fd.get(), SOMAXCONN) != 0) {
        error = system_error("listen");
        return unique_fd();
    }
    return fd;
}

unique_fd open_one(std::string_view entry, std::string& error) {
    sockaddr_storage address{};
    socklen_t length = 0;
    int port = 0;
    bool dual_stack = false;
    if (parse_port(entry, port)) {
        // Every address: IPv6 and IPv4 on one socket, or IPv4 alone without IPv6.
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        v6->sin6_family = AF_INET6;
        v6->sin6_addr = in6addr_any;
        v6->sin6_port = htons(static_cast<std::uint16_t>(port));
        unique_fd fd = listen_on(address, sizeof(sockaddr_in6), true, error);
        // Falls back only when IPv6 itself is unavailable (EAFNOSUPPORT from socket, EADDRNOTAVAIL
        // from bind); any other failure, such as the port being in use, is returned with its
        // error.
        if (fd || (errno != EAFNOSUPPORT && errno != EADDRNOTAVAIL)) return fd;
        address = {};
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        v4->sin_family = AF_INET;
        v4->sin_addr.s_addr = htonl(INADDR_ANY);
        v4->sin_port = htons(static_cast<std::uint16_t>(port));
        return listen_on(address, sizeof(sockaddr_in), false, error);
    }
    // The last colon is taken so the colons of a bracketed IPv6 host stay in the host:
    // "[::1]:8000" splits into "[::1]" and "8000".
    const std::size_t colon = entry.rfind(':');
    if (colon == std::string_view::npos || !parse_port(entry.substr(colon + 1), port)) {
        error = "not a port or address:port";
        return unique_fd();
    }
    std::string host(entry.substr(0, colon));
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<std::uint16_t>(port));
        if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) != 1) {
            error = "not an IPv6 address: " + host;
            return unique_fd();
        }
        // Only the unspecified address "[::]" also accepts IPv4; a specific IPv6 address stays
        // IPv6-only.
        dual_stack = IN6_IS_ADDR_UNSPECIFIED(&v6->sin6_addr);
        length = sizeof(sockaddr_in6);
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<std::uint16_t>(port));
        if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) != 1) {
            error = "not an IPv4 address: " + host;
            return unique_fd();
        }
        length = sizeof(sockaddr_in);
    }
    return listen_on(address, length, dual_stack, error);
}

}  // namespace

std::vector<unique_fd> open_listeners(std::string_view spec, std::string& error) {
    std::vector<unique_fd> listeners;
    // The first entry that fails ends the loop, and the sockets opened before it are closed with
    // the discarded vector, so the caller gets all or nothing.
    for (const std::string& entry : split(spec, ",")) {
        unique_fd fd = open_one(entry, error);
        if (!fd) {
            error = entry + ": " + error;
            return {};
        }
        listeners.push_back(std::move(fd));
    }
    // An entry list with nothing in it also returns empty, so an empty result always comes with an
    // error.
    if (listeners.empty()) error = "no address to listen on";
    return listeners;
}

// For a listener opened on port 0, getsockname reports the port the kernel chose.
int bound_port(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return 0;
}

}  // namespace osb
