// A small raw-socket HTTP client for the end-to-end tests and the server benchmark: sends bytes
// exactly as given to a loopback port (IPv4 or IPv6, from a chosen loopback address) and reads
// until the server closes (bounded by a receive timeout).
#pragma once

#include <arpa/inet.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <string>

namespace osb::test {

struct http_answer {
    std::string raw;     // everything the server sent
    std::string status;  // the status line after "HTTP/1.1 ", e.g. "200 OK"
    std::map<std::string, std::string> headers;
    std::string body;
    bool complete = false;  // a status line and a blank line were received
};

inline http_answer parse_answer(std::string raw) {
    http_answer answer;
    answer.raw = std::move(raw);
    auto head_end = answer.raw.find("\r\n\r\n");
    if (head_end == std::string::npos) return answer;
    std::string head = answer.raw.substr(0, head_end);
    answer.body = answer.raw.substr(head_end + 4);
    auto line_end = head.find("\r\n");
    std::string status_line = head.substr(0, line_end);
    if (status_line.rfind("HTTP/1.1 ", 0) == 0) answer.status = status_line.substr(9);
    while (line_end != std::string::npos) {
        auto start = line_end + 2;
        line_end = head.find("\r\n", start);
        std::string line = head.substr(
            start, line_end == std::string::npos ? std::string::npos : line_end - start);
        auto colon = line.find(": ");
        if (colon != std::string::npos)
            answer.headers[line.substr(0, colon)] = line.substr(colon + 2);
    }
    answer.complete = true;
    return answer;
}

class raw_connection {
  public:
    // To the port on 127.0.0.1, or on the host ("127.0.0.1", "::1"), from the loopback address
    // `from` ("127.0.0.7") when one is given; with a receive buffer of `receive_buffer` bytes
    // from the start when one is given (a reader whose answer then stays in the server).
    explicit raw_connection(int port, const std::string& host = "127.0.0.1",
                            const std::string& from = "", int receive_buffer = 0) {
        const bool v6 = host.find(':') != std::string::npos;
        fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        if (fd_ < 0) return;
        if (receive_buffer > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        timeval timeout{20, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        bool ok = true;
        if (v6) {
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_port = htons(static_cast<std::uint16_t>(port));
            ok = ::inet_pton(AF_INET6, host.c_str(), &address.sin6_addr) == 1 &&
                 ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        } else {
            if (!from.empty()) {
                sockaddr_in source{};
                source.sin_family = AF_INET;
                ok = ::inet_pton(AF_INET, from.c_str(), &source.sin_addr) == 1 &&
                     ::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) == 0;
            }
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(port));
            ok = ok && ::inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1 &&
                 ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        }
        if (!ok) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~raw_connection() {
        if (fd_ >= 0) ::close(fd_);
    }
    raw_connection(const raw_connection&) = delete;
    raw_connection& operator=(const raw_connection&) = delete;

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    bool send(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Ends the sending side: the server sees the end of the body.
    void finish_sending() { ::shutdown(fd_, SHUT_WR); }

    // Whether the server has closed the connection: waits for it up to the timeout in
    // milliseconds, reading and dropping whatever it sends first.
    bool closed_by_server(int timeout_ms) {
        char buffer[4096];
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, timeout_ms) <= 0) return false;
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0) return true;
            if (n < 0) return errno == ECONNRESET;
        }
    }
    // Whether the connection is still open: nothing to read and no end seen.
    bool still_open() {
        char byte;
        ssize_t n = ::recv(fd_, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }

    // Reads until the server closes the connection, an error, or the timeout; `reset` (when
    // given) tells whether the end was a reset rather than an orderly close.
    std::string receive_all(bool* reset = nullptr) {
        std::string out;
        char buffer[65536];
        if (reset) *reset = false;
        for (int rounds = 0; rounds < 100000; ++rounds) {
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && reset) *reset = errno == ECONNRESET;
            if (n <= 0) break;
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }
    // Whether the server reset the connection within the timeout, waiting without reading: a
    // reset shows at once, an orderly close only behind every byte of the answer.
    bool reset_while_unread(int timeout_ms) {
        pollfd p{fd_, 0, 0};  // no events asked: only an error or hang-up wakes
        return ::poll(&p, 1, timeout_ms) == 1 && (p.revents & (POLLERR | POLLHUP)) != 0;
    }
    // Drops the connection with a reset, as a client that crashes does.
    void abort() {
        linger hard{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

// Sends one request, ends the sending side and reads the whole answer.
inline http_answer http_exchange(int port, const std::string& request,
                                 const std::string& host = "127.0.0.1",
                                 const std::string& from = "") {
    raw_connection connection(port, host, from);
    if (!connection.connected() || !connection.send(request)) return {};
    connection.finish_sending();
    return parse_answer(connection.receive_all());
}

}  // namespace osb::test
