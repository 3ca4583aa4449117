/*
 * Names why the server could not listen by binding a throwaway IPv4 socket to the same address and
 * port, then turning the bind error into a short phrase.
 */
#include "app/listen_failure.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "foundation/posix_file.h"

namespace osb {

std::string listen_failure(const std::string& address, int port) {
    // The range is checked before the cast to 16 bits, so 70000 is refused rather than wrapped to
    // another port.
    if (port <= 0 || port > 65535) return "cannot be opened (not a port number)";
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<std::uint16_t>(port));
    where.sin_addr.s_addr = htonl(INADDR_ANY);
    // An empty address keeps INADDR_ANY; an IPv6 text such as ::1 fails inet_pton and gets its own
    // phrase.
    if (!address.empty() && ::inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1)
        return "cannot be opened (the address " + address + " is not an IPv4 address)";
    unique_fd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!probe) return std::string("cannot be opened (") + std::strerror(errno) + ")";
    // As the server binds it: a port left in TIME_WAIT by an earlier run is not "in use".
    int on = 1;
    ::setsockopt(probe.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // A bind that succeeds means the port is free at this moment, so no cause can be named.
    if (::bind(probe.get(), reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0)
        return "cannot be opened";
    if (errno == EADDRINUSE) return "is in use";
    if (errno == EACCES) return "is reserved for the administrator";
    return std::string("cannot be opened (") + std::strerror(errno) + ")";
}

}  // namespace osb
