// Client sockets for server_bench's owner and crowd figures: a non-blocking TCP connection to a
// loopback port from a chosen 127.x address (optionally with a small receive buffer, set before
// the handshake so that the window it offers is small from the start), waiting for the
// handshake up to a deadline; and a request sent and its answer read within a deadline.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>

#include "bench/bench_timing.h"
#include "foundation/posix_file.h"
#include "tests/server/http_client.h"

namespace bench::sockets {

// A non-blocking socket from `from` to 127.0.0.1:port whose connect has begun (or ended); an
// empty descriptor when the socket, the bind or the connect failed at once. `receive_buffer`
// above 0 sets SO_RCVBUF before the handshake.
inline osb::unique_fd start_connect(int port, const std::string& from, int receive_buffer = 0) {
    osb::unique_fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) return fd;
    if (receive_buffer > 0)
        ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    const int late_port = 1;  // the source port is chosen with the destination, at connect
    ::setsockopt(fd.get(), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &late_port, sizeof late_port);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    if (::inet_pton(AF_INET, from.c_str(), &source.sin_addr) != 1 ||
        ::bind(fd.get(), reinterpret_cast<sockaddr*>(&source), sizeof source) != 0)
        return osb::unique_fd();
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<std::uint16_t>(port));
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&target), sizeof target) != 0 &&
        errno != EINPROGRESS)
        return osb::unique_fd();
    return fd;
}

inline int milliseconds_until(clock_type::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Waits for the handshake of a socket from start_connect until the deadline; whether it ended
// in a connection.
inline bool wait_connected(int fd, clock_type::time_point deadline) {
    for (;;) {
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, milliseconds_until(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready != 1) return false;
        int error = 0;
        socklen_t length = sizeof error;
        return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
}

// Sends all the bytes before the deadline; false when it could not.
inline bool send_all(int fd, const std::string& bytes, clock_type::time_point deadline) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, milliseconds_until(deadline)) != 1) return false;
            continue;
        }
        return false;
    }
    return true;
}

// Whether the bytes hold a whole answer: a head, and as many body bytes as it announces (or,
// without a length, the connection's end, which `ended` tells).
inline bool whole_answer(const std::string& bytes, bool ended) {
    const osb::test::http_answer answer = osb::test::parse_answer(bytes);
    if (!answer.complete) return false;
    const auto length = answer.headers.find("Content-Length");
    if (length == answer.headers.end()) return ended;
    return answer.body.size() >= std::stoull(length->second);
}

// One request from `from`, its answer read until whole, the connection's end or the deadline.
struct exchange {
    osb::test::http_answer answer;
    bool whole = false;  // a whole answer came before the deadline
    double ms = 0;       // until it was whole, or until the end or the deadline
};

// The request is sent `gap` after the connection is made (zero: at once), as a phone app's
// comes a few milliseconds after its connection; the gap counts in the time.
inline exchange timed_exchange(int port, const std::string& from, const std::string& request,
                               std::chrono::milliseconds within,
                               std::chrono::milliseconds gap = std::chrono::milliseconds(0)) {
    exchange result;
    const auto start = clock_type::now();
    const auto deadline = start + within;
    osb::unique_fd fd = start_connect(port, from);
    std::string bytes;
    bool ended = false;
    const auto after_gap = [&] {
        if (gap.count() > 0) {
            pollfd none{-1, 0, 0};
            (void)::poll(&none, 1, static_cast<int>(gap.count()));
        }
        return true;
    };
    if (fd && wait_connected(fd.get(), deadline) && after_gap() &&
        send_all(fd.get(), request, deadline)) {
        char buffer[65536];
        while (!whole_answer(bytes, ended) && !ended) {
            pollfd p{fd.get(), POLLIN, 0};
            const int ready = ::poll(&p, 1, milliseconds_until(deadline));
            if (ready < 0 && errno == EINTR) continue;
            if (ready != 1) break;
            const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) {
                ended = true;
                break;
            }
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
    }
    result.ms = milliseconds_since(start);
    result.whole = whole_answer(bytes, ended);
    result.answer = osb::test::parse_answer(std::move(bytes));
    return result;
}

}  // namespace bench::sockets
