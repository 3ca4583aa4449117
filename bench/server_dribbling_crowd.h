// A crowd of strangers dribbling request heads, for server_bench's owner figures: `addresses`
// loopback addresses x `each` connections, every one sending "GET /hello?name=xxx..." (a name
// far longer than the run lets it finish) one byte every 0.4 s, and opened again when the
// server closes or resets it. One thread drives them all with epoll, as a crowd of thousands
// cannot be a thread per socket.
#pragma once

#include <sys/epoll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/server_sockets.h"
#include "foundation/posix_file.h"

namespace bench::dribbling {

// The n-th address of the crowd: 127.<100..>.x.y, away from every other figure's addresses.
inline std::string crowd_address(long n) {
    return "127." + std::to_string(100 + n / 62500) + "." + std::to_string(n / 250 % 250 + 1) +
           "." + std::to_string(n % 250 + 1);
}

class dribbling_crowd {
  public:
    dribbling_crowd(int port, int addresses, int each)
        : port_(port),
          each_(each),
          slots_(static_cast<std::size_t>(addresses) * each),
          epoll_(::epoll_create1(EPOLL_CLOEXEC)),
          head_("GET /hello?name=" + std::string(4000, 'x') + " HTTP/1.1\r\nHost: x\r\n\r\n") {
        thread_ = std::thread([this] { run(); });
    }
    ~dribbling_crowd() {
        stop_ = true;
        thread_.join();
    }
    dribbling_crowd(const dribbling_crowd&) = delete;
    dribbling_crowd& operator=(const dribbling_crowd&) = delete;

    std::size_t size() const { return slots_.size(); }
    long opened() const { return opened_; }  // connections begun
    long ended() const { return ended_; }    // closed or reset by the server
    long bytes_sent() const { return bytes_sent_; }

  private:
    struct slot {
        osb::unique_fd fd;
        std::size_t sent = 0;
    };
    static constexpr int phases = 8;  // a tick every 50 ms sends to one phase in 8: 0.4 s each
    static constexpr std::chrono::milliseconds tick{50};

    void open(std::size_t i) {
        slot& s = slots_[i];
        s.fd = sockets::start_connect(port_, crowd_address(static_cast<long>(i) / each_));
        s.sent = 0;
        ++opened_;
        if (!s.fd) return;
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.u64 = i;
        if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, s.fd.get(), &event) != 0)
            s.fd = osb::unique_fd();
    }
    void end(std::size_t i) {
        slots_[i].fd = osb::unique_fd();  // closing takes it out of the epoll set
        ++ended_;
    }
    // One byte from the slot, or a new connection when it has none or its head is nearly out.
    void dribble(std::size_t i) {
        slot& s = slots_[i];
        if (!s.fd || s.sent + 4 >= head_.size()) {
            open(i);
            return;
        }
        const ssize_t n = ::send(s.fd.get(), head_.data() + s.sent, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n == 1) {
            ++s.sent;
            ++bytes_sent_;
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            end(i);  // refused or reset: opened again at its next turn
        }
    }
    // Whatever the server sent is read and dropped; its end ends the slot.
    void drain(std::size_t i) {
        slot& s = slots_[i];
        if (!s.fd) return;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(s.fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) continue;
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            end(i);
            return;
        }
    }
    void run() {
        std::vector<epoll_event> events(1024);
        auto next_tick = clock_type::now();
        for (long turn = 0; !stop_;) {
            if (clock_type::now() >= next_tick) {
                for (std::size_t i = static_cast<std::size_t>(turn % phases); i < slots_.size();
                     i += phases)
                    dribble(i);
                ++turn;
                next_tick += tick;
            }
            const int n = ::epoll_wait(epoll_.get(), events.data(), static_cast<int>(events.size()),
                                       sockets::milliseconds_until(next_tick));
            for (int k = 0; k < n; ++k) drain(static_cast<std::size_t>(events[k].data.u64));
        }
    }

    int port_;
    int each_;
    std::vector<slot> slots_;
    osb::unique_fd epoll_;
    const std::string head_;
    std::atomic<bool> stop_{false};
    std::atomic<long> opened_{0}, ended_{0}, bytes_sent_{0};
    std::thread thread_;
};

}  // namespace bench::dribbling
