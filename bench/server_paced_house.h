// A full house of paced strangers, for server_bench: 1,000 addresses each keep one POST "/hello"
// whose 4 KiB body comes at about 600 bytes a second (just above the pace a body must keep),
// opened again at once when the server ends it, against the real program in a child process at
// a 1,024-descriptor limit; beside them the owner's "/authorize" with the token and a
// stranger's "/hello", each from a new address each time and given 10 s (the share answered
// within that, median and p95), once the crowd has held the house for a while; then the
// owner's "/authorize" sent 50 ms after its connection, as a phone app's comes. The program of
// the main before, when given, as a second row.
#pragma once

#include <sys/epoll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/server_child.h"
#include "bench/server_new_addresses.h"
#include "bench/server_sockets.h"
#include "foundation/posix_file.h"
#include "server/protocol/access_token.h"

namespace bench::paced_house {

// `addresses` loopback addresses (127.<170..>.x.y), each holding one connection that sends the
// head of a POST "/hello" announcing a 4,096-byte body and then the body, `per_tick` bytes every
// 0.1 s; a connection the server ends (answered or not) is opened again at once.
class paced_crowd {
  public:
    paced_crowd(int port, int addresses, std::size_t per_tick = 60)
        : port_(port),
          per_tick_(per_tick),
          slots_(static_cast<std::size_t>(addresses)),
          epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
        thread_ = std::thread([this] { run(); });
    }
    ~paced_crowd() {
        stop_ = true;
        thread_.join();
    }
    paced_crowd(const paced_crowd&) = delete;
    paced_crowd& operator=(const paced_crowd&) = delete;
    long opened() const { return opened_; }
    // Connections whose whole body was sent before the server ended them.
    long sent_whole() const { return sent_whole_; }

  private:
    static constexpr std::size_t body = 4096;
    struct slot {
        osb::unique_fd fd;
        bool connected = false;
        std::size_t sent = 0;  // of the body
    };
    static std::string address(std::size_t n) {
        return "127." + std::to_string(170 + n / 62500) + "." + std::to_string(n / 250 % 250 + 1) +
               "." + std::to_string(n % 250 + 1);
    }
    void open(std::size_t i) {
        slot& s = slots_[i];
        if (s.fd && s.sent >= body) ++sent_whole_;
        s.connected = false;
        s.sent = 0;
        s.fd = sockets::start_connect(port_, address(i));
        ++opened_;
        if (!s.fd) return;
        epoll_event event{};
        event.events = EPOLLOUT | EPOLLIN | EPOLLRDHUP;
        event.data.u64 = i;
        if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, s.fd.get(), &event) != 0)
            s.fd = osb::unique_fd();
    }
    void event(std::size_t i, std::uint32_t events) {
        slot& s = slots_[i];
        if (!s.fd) return;
        if ((events & (EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP)) != 0) {
            open(i);  // answered or ended by the server: at once again
            return;
        }
        if ((events & EPOLLOUT) != 0 && !s.connected) {
            static const std::string head =
                "POST /hello HTTP/1.1\r\nContent-Length: " + std::to_string(body) + "\r\n\r\n";
            s.connected = true;
            (void)::send(s.fd.get(), head.data(), head.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            epoll_event watch{};
            watch.events = EPOLLIN | EPOLLRDHUP;
            watch.data.u64 = i;
            (void)::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, s.fd.get(), &watch);
        }
    }
    void tick() {
        static const std::string bytes(body, 'p');
        for (slot& s : slots_) {
            if (!s.fd || !s.connected || s.sent >= body) continue;
            const std::size_t n = std::min(per_tick_, body - s.sent);
            const ssize_t sent =
                ::send(s.fd.get(), bytes.data() + s.sent, n, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) s.sent += static_cast<std::size_t>(sent);
        }
    }
    void run() {
        for (std::size_t i = 0; i < slots_.size(); ++i) open(i);
        std::vector<epoll_event> events(1024);
        auto next_tick = clock_type::now();
        while (!stop_) {
            const int n = ::epoll_wait(epoll_.get(), events.data(), static_cast<int>(events.size()),
                                       sockets::milliseconds_until(next_tick));
            for (int k = 0; k < n; ++k)
                event(static_cast<std::size_t>(events[k].data.u64), events[k].events);
            if (clock_type::now() < next_tick) continue;
            next_tick += std::chrono::milliseconds(100);
            tick();
            // Slots whose connect failed at once are tried again.
            for (std::size_t i = 0; i < slots_.size(); ++i)
                if (!slots_[i].fd) open(i);
        }
    }

    int port_;
    std::size_t per_tick_;
    std::vector<slot> slots_;
    osb::unique_fd epoll_;
    std::atomic<bool> stop_{false};
    std::atomic<long> opened_{0};
    std::atomic<long> sent_whole_{0};
    std::thread thread_;
};

// The owner and a stranger from new addresses beside the crowd, on `program` started under a
// 1,024-descriptor limit; a line saying so when it does not start.
inline void owner_beside_paced_house(FILE* report, const std::string& name,
                                     const std::string& program, const std::filesystem::path& home,
                                     double seconds) {
    child::server_process server(program, home, "bench", "bench", 1024);
    if (server.port() == 0) {
        std::fprintf(report, "%s did not start: %s\n", program.c_str(), server.log_tail().c_str());
        return;
    }
    const int port = server.port();
    const std::string token = osb::access_token("bench", "bench");
    new_addresses::tries owner, stranger, late_owner;
    long opened = 0, whole = 0;
    {
        paced_crowd crowd(port, 1000);
        // The crowd fills the places and the room, and holds the house past its first turns.
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const auto end = clock_type::now() + std::chrono::milliseconds(long(seconds * 1000));
        std::atomic<int> next{0};
        const auto asker = [&](new_addresses::tries& into, bool with_token) {
            while (clock_type::now() < end) {
                const int n = next++;
                const std::string from =
                    "127.0." + std::to_string(50 + n / 250) + "." + std::to_string(1 + n % 250);
                const std::string request =
                    with_token ? "GET /authorize HTTP/1.1\r\noauth_token: " + token + "\r\n\r\n"
                               : std::string("GET /hello?name=s HTTP/1.1\r\n\r\n");
                const sockets::exchange e =
                    sockets::timed_exchange(port, from, request, new_addresses::given);
                into.add(e.whole && e.answer.status == "200 OK", e.ms);
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
        };
        std::thread a(asker, std::ref(owner), true);
        std::thread b(asker, std::ref(stranger), false);
        a.join();
        b.join();
        // Then the owner as a phone app asks: its request 50 ms after its connection.
        const auto late_end = clock_type::now() + std::chrono::milliseconds(long(seconds * 1000));
        while (clock_type::now() < late_end) {
            const int n = next++;
            const std::string from =
                "127.0." + std::to_string(50 + n / 250) + "." + std::to_string(1 + n % 250);
            const sockets::exchange e = sockets::timed_exchange(
                port, from, "GET /authorize HTTP/1.1\r\noauth_token: " + token + "\r\n\r\n",
                new_addresses::given, std::chrono::milliseconds(50));
            late_owner.add(e.whole && e.answer.status == "200 OK", e.ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        opened = crowd.opened();
        whole = crowd.sent_whole();
    }
    const std::string after = "crowd opened " + std::to_string(opened) + ", " +
                              std::to_string(whole) + " bodies whole; " + name;
    new_addresses::print_tries(report, "owner's /authorize, new address, 1,000 paced strangers",
                               owner, 0.8, new_addresses::given.count() + 1,
                               "target at least 80%; " + after);
    new_addresses::print_tries(report, "stranger's /hello, new address, 1,000 paced strangers",
                               stranger, 0.8, new_addresses::given.count() + 1,
                               "target at least 80%; " + after);
    new_addresses::print_tries(report, "owner's /authorize sent 50 ms after connecting, paced",
                               late_owner, 0.8, new_addresses::given.count() + 1,
                               "target at least 80%; " + after);
}

inline void report_paced_house(FILE* report, const std::string& program,
                               const std::string& before_program,
                               const std::filesystem::path& scratch, double seconds) {
    std::fprintf(report,
                 "\nA full house of paced strangers (1,000 x one 4 KiB body at 600 B/s), the real "
                 "program at 1,024 descriptors, %.0f s each\n",
                 seconds);
    owner_beside_paced_house(report, "now", program, scratch / "paced-now", seconds);
    if (before_program.empty() || ::access(before_program.c_str(), X_OK) != 0) {
        std::fprintf(report, "(no before program: its row is skipped)\n");
        return;
    }
    owner_beside_paced_house(report, "before", before_program, scratch / "paced-before", seconds);
}

}  // namespace bench::paced_house
