// Small stand-ins on loopback for the end-to-end tests of the application and the desktop code:
// a port that refuses, an HTTP server with canned pages by path, and a NAT-PMP responder on UDP
// port 5351 of a loopback address of its own (127.x.y.z), so that tests running side by side do
// not meet.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace osb::test {

// A loopback TCP port bound and not listened on while this lives: a connection to it is refused,
// and nobody else can take it meanwhile.
class refusing_port {
  public:
    refusing_port() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    // Closing frees the port, and anyone may then take it.
    ~refusing_port() { ::close(fd_); }
    // Copying is deleted because two copies would close the same descriptor.
    refusing_port(const refusing_port&) = delete;
    refusing_port& operator=(const refusing_port&) = delete;
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// A socket that listens on a loopback port and answers nothing, so nobody else can listen there.
class port_holder {
  public:
    // The zeroed address asks for any local address and a port the kernel chooses. listen() with a
    // backlog of 1 keeps the port taken, and nothing here ever accepts on it. port_ stays 0 when
    // any step fails.
    port_holder() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(fd_, 1) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~port_holder() { ::close(fd_); }
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// Answers every GET with the page stored for its path ("404 Not Found" without one), or with
// "302 Found" and the location stored for it by redirect().
class http_stub {
  public:
    // The serving thread starts only after bind, listen and getsockname all succeed. Otherwise
    // port_ stays 0 and no thread runs, which the destructor's joinable() check allows for.
    http_stub() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // serve() checks stop_ once per loop, after a poll of at most 50 ms. The join therefore also
    // waits for any connection being served, whose reads can each block up to the 5-second receive
    // timeout.
    ~http_stub() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    // Guarded by mutex_ because serve() reads pages_ on its own thread. A later set for the same
    // path replaces the body.
    void set(const std::string& path, const std::string& body) {
        std::lock_guard lock(mutex_);
        pages_[path] = body;
    }
    // A redirect for a path wins over a page stored for it, because serve() builds the page answer
    // first and then overwrites it.
    void redirect(const std::string& path, const std::string& location) {
        std::lock_guard lock(mutex_);
        redirects_[path] = location;
    }
    // The whole request (line and headers) of each connection, in order.
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // The path of each request in arrival order, or an empty string when the request held no
    // space.
    std::vector<std::string> asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }

  private:
    // Serves one connection at a time with one request each. It reads until the blank line that
    // ends the headers, 64 KiB, a closed peer or the receive timeout. It then records the request,
    // sends one answer and closes.
    void serve() {
        while (!stop_) {
            pollfd watch{listener_, POLLIN, 0};
            // The 50 ms timeout lets the loop notice stop_ even when no connection arrives.
            if (::poll(&watch, 1, 50) <= 0) continue;
            int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            timeval timeout{5, 0};
            ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            std::string request;
            char buffer[2048];
            // The 65536 cap ends a request whose headers never end. Reading stops at the blank
            // line, so a body sent later is not read.
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
                ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            // The path is the text between the first and second spaces. In "GET /x?y=1 HTTP/1.1"
            // they sit at 3 and 10, giving substr(4, 6) = "/x?y=1". With no second space, find
            // gives npos and the rest of the request is taken.
            std::string path;
            auto space = request.find(' ');
            if (space != std::string::npos)
                path = request.substr(space + 1, request.find(' ', space + 1) - space - 1);
            std::string answer;
            {
                std::lock_guard lock(mutex_);
                asked_.push_back(path);
                requests_.push_back(request);
                auto moved = redirects_.find(path);
                auto page = pages_.find(path);
                // The body falls back to a fixed page for paths with none stored. Content-Length
                // counts the body's bytes, and Connection: close matches closing after the one
                // answer.
                std::string body = page == pages_.end() ? "<html>not here</html>" : page->second;
                answer = std::string("HTTP/1.1 ") +
                         (page == pages_.end() ? "404 Not Found" : "200 OK") +
                         "\r\nContent-Type: text/html\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
                // A redirect answer has an empty body, whatever page is stored for the path.
                if (moved != redirects_.end())
                    answer = "HTTP/1.1 302 Found\r\nLocation: " + moved->second +
                             "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            }
            ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(connection);
        }
    }

    int listener_ = -1;
    int port_ = 0;
    // Atomic because the destructor writes it on the test's thread while serve() reads it.
    std::atomic<bool> stop_{false};
    // Mutable so the const readers requests() and asked() can lock it.
    mutable std::mutex mutex_;
    std::map<std::string, std::string> pages_;
    std::map<std::string, std::string> redirects_;
    std::vector<std::string> asked_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// A router's NAT-PMP side on 127.x.y.z:5351. It answers the public-address request with
// `public_address` (twice over after answer_address_twice(), as a router does that heard a
// resent request) and each mapping request with the port and lifetime that `answer` gives for
// the request's number (from 0); `silent` answers nothing.
class natpmp_responder {
  public:
    struct mapping_answer {
        std::uint16_t public_port;
        std::uint32_t lifetime;
    };
    struct mapping_request {
        std::uint16_t private_port;
        std::uint16_t public_port;
        std::uint32_t lifetime;
    };

    // Tries up to 50 random addresses 127.a.b.c, with a and b in 1..254 and c in 2..254, so never
    // one in 127.0.x.x. The first whose port 5351 binds becomes the gateway. If all 50 fail, fd_
    // stays -1, gateway() is empty and no thread starts.
    explicit natpmp_responder(std::string public_address = "127.0.0.1", bool silent = false)
        : public_address_(std::move(public_address)), silent_(silent) {
        std::random_device seed;
        std::mt19937 pick(seed());
        for (int tries = 0; tries < 50 && fd_ < 0; ++tries) {
            // pick() % 254 + 1 maps any draw into 1..254: a draw of 253 gives 254, and a draw of
            // 254 gives 1.
            std::string address = "127." + std::to_string(pick() % 254 + 1) + "." +
                                  std::to_string(pick() % 254 + 1) + "." +
                                  std::to_string(pick() % 253 + 2);
            int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in bind_to{};
            bind_to.sin_family = AF_INET;
            bind_to.sin_port = htons(5351);
            ::inet_pton(AF_INET, address.c_str(), &bind_to.sin_addr);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&bind_to), sizeof bind_to) == 0) {
                fd_ = fd;
                gateway_ = address;
            } else {
                ::close(fd);
            }
        }
        if (fd_ >= 0) thread_ = std::thread([this] { serve(); });
    }
    // The thread is joined before fd_ is closed, so serve() never polls a closed descriptor.
    ~natpmp_responder() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }

    const std::string& gateway() const { return gateway_; }
    void set_answers(std::function<mapping_answer(std::size_t)> answer) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }
    // Atomic because serve() reads it on its own thread. It changes only public-address answers,
    // never mapping answers.
    void answer_address_twice() { address_answers_ = 2; }
    // Every mapping request parsed, deletions with lifetime 0 included, in arrival order.
    std::vector<mapping_request> mapping_requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    // Fields go out big-endian: put16(at, 0x1234) writes 0x12, then 0x34.
    static void put16(std::uint8_t* at, std::uint16_t v) {
        at[0] = static_cast<std::uint8_t>(v >> 8);
        at[1] = static_cast<std::uint8_t>(v);
    }
    // Most significant byte first: i = 0 takes bits 24..31 and i = 3 bits 0..7.
    static void put32(std::uint8_t* at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    }
    // The bytes are promoted to int before the shift, so the high byte survives.
    static std::uint16_t get16(const std::uint8_t* at) {
        return static_cast<std::uint16_t>(at[0] << 8 | at[1]);
    }

    // Replies to each datagram's sender. Opcode byte in[1] of 0 gets the public address, and 1 or
    // 2 with at least 12 bytes gets a mapping answer. Any other datagram is dropped.
    void serve() {
        while (!stop_) {
            pollfd watch{fd_, POLLIN, 0};
            if (::poll(&watch, 1, 50) <= 0) continue;
            std::uint8_t in[64];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            ssize_t n = ::recvfrom(fd_, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&from),
                                   &length);
            // Silent mode still reads each datagram so none pile up. It sends nothing and does not
            // advance the epoch.
            if (n < 2 || silent_) continue;
            // Zeroed, so the version byte and the two result bytes stay 0.
            std::uint8_t out[16] = {};
            std::size_t size = 0;
            int copies = 1;
            // Advances once for every datagram that passes the check above, dropped unknown
            // opcodes included. The first answer therefore carries 1.
            std::uint32_t epoch = static_cast<std::uint32_t>(++epoch_);
            // The address answer is 12 bytes: opcode 128, the epoch at offset 4 and the four
            // address bytes at 8. If public_address_ does not parse, those bytes stay zero. It is
            // sent address_answers_ times.
            if (in[1] == 0) {
                out[1] = 128;
                put32(out + 4, epoch);
                ::inet_pton(AF_INET, public_address_.c_str(), out + 8);
                size = 12;
                copies = address_answers_;
            } else if ((in[1] == 1 || in[1] == 2) && n >= 12) {
                // Request bytes 4..5 hold the private port, 6..7 the suggested public port, and
                // 8..11 the lifetime, joined from two 16-bit halves.
                mapping_request request{get16(in + 4), get16(in + 6),
                                        static_cast<std::uint32_t>(get16(in + 8)) << 16 |
                                            get16(in + 10)};
                // With no answers set, or for lifetime 0, the answer echoes the request. answer_
                // gets requests_.size() before the push, so the index counts earlier requests of
                // every lifetime. After one deletion, the next mapping request gets answer_(1).
                mapping_answer answer{request.public_port, request.lifetime};
                {
                    std::lock_guard lock(mutex_);
                    if (answer_ && request.lifetime != 0) answer = answer_(requests_.size());
                    requests_.push_back(request);
                }
                // The reply opcode is the request's plus 128: 129 for opcode 1, 130 for opcode 2.
                out[1] = static_cast<std::uint8_t>(128 + in[1]);
                put32(out + 4, epoch);
                put16(out + 8, request.private_port);
                // A deletion (lifetime 0) is answered with public port 0 and lifetime 0, whatever
                // answer_ would give.
                put16(out + 10, request.lifetime == 0 ? 0 : answer.public_port);
                put32(out + 12, request.lifetime == 0 ? 0 : answer.lifetime);
                size = 16;
            } else {
                continue;
            }
            // Each copy goes to the address recvfrom captured for this datagram.
            for (int i = 0; i < copies; ++i)
                ::sendto(fd_, out, size, 0, reinterpret_cast<sockaddr*>(&from), length);
        }
    }

    std::string public_address_;
    bool silent_;
    std::atomic<int> address_answers_{1};
    std::string gateway_;
    int fd_ = -1;
    // A plain int, since only serve() touches it.
    int epoch_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    // answer_ and requests_ are guarded by mutex_, since the test thread sets and reads them while
    // serve() runs.
    std::function<mapping_answer(std::size_t)> answer_;
    std::vector<mapping_request> requests_;
    std::thread thread_;
};

}  // namespace osb::test
