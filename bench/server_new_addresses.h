// New addresses and stalled downloads, for server_bench. Three rows, each on a server of its own:
// - a token listing from a new address each time, and a stranger's "/hello" from a new address
//   each time, beside 1,000 addresses each holding one connection that sent one byte and then
//   waits (opened again at once when the server closes it), at a 1,024-descriptor limit;
// - three token listings at once from a new address each time (an album opening), beside the
//   same crowd;
// - another known address's thumbnails beside 16 downloads with the token (large resized
//   images) whose reader never reads, on a server whose total of answers held takes ten of
//   them (as the default total takes ten resized images of 12.5 MB).
// Each ask is given 10 s; the share answered within that, and the median and p95 time (an
// unanswered try counts the time it was given).
#pragma once

#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/server_attacks.h"
#include "bench/server_owner_places.h"
#include "bench/server_sockets.h"
#include "foundation/posix_file.h"
#include "server/servlets/mongoose_server.h"

namespace bench::new_addresses {

using limited_maker = std::function<std::unique_ptr<MongooseServer>(osb::connection_limits)>;

constexpr std::chrono::milliseconds given{10000};

// `addresses` loopback addresses (127.<140..>.x.y) holding `each` connections each that send
// `opening` (one byte unless told; nothing when empty) and then wait; a connection the server
// ends is opened again at once.
class silent_crowd {
  public:
    silent_crowd(int port, int addresses, int each = 1, std::string opening = "G")
        : port_(port),
          each_(static_cast<std::size_t>(each)),
          opening_(std::move(opening)),
          slots_(static_cast<std::size_t>(addresses) * each_),
          epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
        thread_ = std::thread([this] { run(); });
    }
    ~silent_crowd() {
        stop_ = true;
        thread_.join();
    }
    silent_crowd(const silent_crowd&) = delete;
    silent_crowd& operator=(const silent_crowd&) = delete;
    long opened() const { return opened_; }
    // Connections whose handshake ended, each one a newcomer for the server.
    long connected() const { return connected_; }

  private:
    static std::string address(std::size_t n) {
        return "127." + std::to_string(140 + n / 62500) + "." + std::to_string(n / 250 % 250 + 1) +
               "." + std::to_string(n % 250 + 1);
    }
    void open(std::size_t i) {
        osb::unique_fd& fd = slots_[i];
        fd = sockets::start_connect(port_, address(i / each_));
        ++opened_;
        if (!fd) return;
        epoll_event event{};
        event.events = EPOLLOUT | EPOLLIN | EPOLLRDHUP;
        event.data.u64 = i;
        if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd.get(), &event) != 0) fd = osb::unique_fd();
    }
    void event(std::size_t i, std::uint32_t events) {
        osb::unique_fd& fd = slots_[i];
        if (!fd) return;
        if ((events & (EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP)) != 0) {
            open(i);  // ended by the server: at once again
            return;
        }
        if ((events & EPOLLOUT) != 0) {
            // Connected: its opening, then it only waits for the server's end.
            ++connected_;
            if (!opening_.empty())
                (void)::send(fd.get(), opening_.data(), opening_.size(),
                             MSG_NOSIGNAL | MSG_DONTWAIT);
            epoll_event watch{};
            watch.events = EPOLLIN | EPOLLRDHUP;
            watch.data.u64 = i;
            (void)::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, fd.get(), &watch);
        }
    }
    void run() {
        for (std::size_t i = 0; i < slots_.size(); ++i) open(i);
        std::vector<epoll_event> events(1024);
        while (!stop_) {
            const int n =
                ::epoll_wait(epoll_.get(), events.data(), static_cast<int>(events.size()), 50);
            for (int k = 0; k < n; ++k)
                event(static_cast<std::size_t>(events[k].data.u64), events[k].events);
            // Slots whose connect failed at once are tried again.
            for (std::size_t i = 0; i < slots_.size(); ++i)
                if (!slots_[i]) open(i);
        }
    }

    int port_;
    std::size_t each_;
    std::string opening_;
    std::vector<osb::unique_fd> slots_;
    osb::unique_fd epoll_;
    std::atomic<bool> stop_{false};
    std::atomic<long> opened_{0};
    std::atomic<long> connected_{0};
    std::thread thread_;
};

struct tries {
    int asked = 0;
    int answered = 0;
    std::vector<double> ms;
    void add(bool right, double took) {
        ++asked;
        answered += right;
        ms.push_back(right ? took : std::max(took, double(given.count())));
    }
};

inline void print_tries(FILE* report, const char* name, tries t, double target_share,
                        double target_median_ms, const std::string& after) {
    std::sort(t.ms.begin(), t.ms.end());
    const double share = t.asked ? double(t.answered) / t.asked : 0;
    const double p50 = t.ms.empty() ? 0 : median(t.ms);
    const double p95 = attacks::percentile(t.ms, 0.95);
    std::fprintf(report, "%-60s %3.0f%% in 10 s (%d/%d), median %5.2f s, p95 %5.2f s (%s: %s)\n",
                 name, 100 * share, t.answered, t.asked, p50 / 1000, p95 / 1000,
                 share >= target_share && p50 < target_median_ms ? "met" : "not met",
                 after.c_str());
    std::fflush(report);
}

inline void new_address_beside_silent_crowd(FILE* report, const limited_maker& make,
                                            const std::string& token, const std::string& folder,
                                            double seconds) {
    osb::connection_limits limits;
    limits.descriptors = 1024;
    std::unique_ptr<MongooseServer> server = make(limits);
    if (!server) {
        std::fprintf(report, "the new addresses' server could not listen\n");
        return;
    }
    const int port = server->port();
    tries listing, hello;
    long opened = 0;
    {
        silent_crowd crowd(port, 1000);
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const auto end = clock_type::now() + std::chrono::milliseconds(long(seconds * 1000));
        std::atomic<int> next{0};
        const auto asker = [&](tries& into, bool token_listing) {
            while (clock_type::now() < end) {
                const int n = next++;
                const std::string from =
                    "127.0." + std::to_string(30 + n / 250) + "." + std::to_string(1 + n % 250);
                const std::string request =
                    token_listing ? owner_places::data_request(token, "fs_scan_file_list",
                                                               "path=" + folder + "&26datasign=l")
                                  : std::string("GET /hello?name=s HTTP/1.1\r\n\r\n");
                const sockets::exchange e = sockets::timed_exchange(port, from, request, given);
                into.add(e.whole && e.answer.status == "200 OK", e.ms);
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
        };
        std::thread a(asker, std::ref(listing), true);
        std::thread b(asker, std::ref(hello), false);
        a.join();
        b.join();
        opened = crowd.opened();
    }
    server.reset();
    const std::string after = "; crowd opened " + std::to_string(opened);
    print_tries(report, "token listing, new address, beside 1,000 x 1 at 1,024 fds", listing, 0.9,
                2000, "target at least 90%, median under 2 s" + after);
    print_tries(report, "stranger's /hello, new address, beside 1,000 x 1 at 1,024", hello, 0.9,
                2000, "target at least 90%, median under 2 s" + after);
}

// An album opening from a new address each time: three token listings asked at once, each on
// a connection of its own, beside the same crowd.
inline void album_beside_silent_crowd(FILE* report, const limited_maker& make,
                                      const std::string& token, const std::string& folder,
                                      double seconds) {
    osb::connection_limits limits;
    limits.descriptors = 1024;
    std::unique_ptr<MongooseServer> server = make(limits);
    if (!server) {
        std::fprintf(report, "the album's server could not listen\n");
        return;
    }
    const int port = server->port();
    constexpr int at_once = 3;
    tries listings;
    int groups = 0, whole_groups = 0;
    long opened = 0;
    {
        silent_crowd crowd(port, 1000);
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const auto end = clock_type::now() + std::chrono::milliseconds(long(seconds * 1000));
        const std::string request = owner_places::data_request(token, "fs_scan_file_list",
                                                               "path=" + folder + "&26datasign=l");
        for (int n = 0; clock_type::now() < end; ++n) {
            const std::string from =
                "127.0." + std::to_string(36 + n / 250) + "." + std::to_string(1 + n % 250);
            std::vector<sockets::exchange> asked(at_once);
            std::vector<std::thread> askers;
            for (int i = 0; i < at_once; ++i)
                askers.emplace_back(
                    [&, i] { asked[i] = sockets::timed_exchange(port, from, request, given); });
            for (std::thread& t : askers) t.join();
            int answered = 0;
            for (const sockets::exchange& e : asked) {
                const bool right = e.whole && e.answer.status == "200 OK";
                listings.add(right, e.ms);
                answered += right;
            }
            ++groups;
            whole_groups += answered == at_once;
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        }
        opened = crowd.opened();
    }
    server.reset();
    print_tries(
        report, "3 token listings at once, new address, beside 1,000 x 1", listings, 0.9, 10000,
        "target at least 90%; " + std::to_string(whole_groups) + "/" + std::to_string(groups) +
            " groups whole; crowd opened " + std::to_string(opened));
}

inline void thumbnails_beside_stalled_downloads(FILE* report, const limited_maker& make,
                                                const std::string& token,
                                                const std::string& large_photo,
                                                const std::string& thumbnail_photo,
                                                double seconds) {
    std::unique_ptr<MongooseServer> server = make(osb::connection_limits{});
    if (!server) return;
    int port = server->port();
    const std::string downloader = "127.0.28.1";
    const std::string other = "127.0.28.2";
    const auto thumbnail = owner_places::data_request(token, "thumbnail_image",
                                                      "path=" + thumbnail_photo + "&26datasign=t");
    // Both devices have shown the token.
    for (const std::string& from : {downloader, other})
        (void)sockets::timed_exchange(port, from, thumbnail, given);
    // Downloads whose reader takes next to nothing: 16, or as many as fill the total of the
    // answers held when theirs are smaller than it takes.
    std::vector<osb::unique_fd> stalled;
    const std::string download = owner_places::data_request(
        token, "resized_image", "path=" + large_photo + "&26resolution_size=6000&26datasign=d");
    const std::size_t size =
        sockets::timed_exchange(port, downloader, download, std::chrono::seconds(60))
            .answer.body.size();
    // A server whose total of answers held takes ten of them, as the default total takes ten
    // resized images of 12.5 MB.
    server.reset();
    osb::connection_limits limits;
    if (size > 0) limits.most_answer_bytes = 10 * size;
    server = make(limits);
    if (!server) return;
    port = server->port();
    for (const std::string& from : {downloader, other})
        (void)sockets::timed_exchange(port, from, thumbnail, given);
    const int count = 16;
    for (int i = 0; i < count; ++i) {
        osb::unique_fd fd = sockets::start_connect(port, downloader, 4096);
        if (fd && sockets::wait_connected(fd.get(), clock_type::now() + given) &&
            sockets::send_all(fd.get(), download, clock_type::now() + given))
            stalled.push_back(std::move(fd));
    }
    std::this_thread::sleep_for(std::chrono::seconds(5));  // their answers made and stalled
    tries asked;
    const auto end = clock_type::now() + std::chrono::milliseconds(long(seconds * 1000));
    while (clock_type::now() < end) {
        const sockets::exchange e = sockets::timed_exchange(port, other, thumbnail, given);
        asked.add(e.whole && owner_places::framed_answer(e.answer).size() > 100, e.ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    char after[120];
    std::snprintf(after, sizeof after,
                  "target median under 1 s; %d downloads of %.1f MB held, %zu connected, a total "
                  "of 10",
                  count, double(size) / 1e6, stalled.size());
    print_tries(report, "known address's thumbnails beside stalled downloads", asked, 0, 1000,
                after);
    stalled.clear();
    server.reset();
}

inline void report_new_addresses(FILE* report, const limited_maker& make, const std::string& token,
                                 const std::string& folder, const std::string& large_photo,
                                 const std::string& thumbnail_photo, double seconds) {
    std::fprintf(report, "\nNew addresses and stalled downloads, %.0f s each\n", seconds);
    new_address_beside_silent_crowd(report, make, token, folder, seconds);
    album_beside_silent_crowd(report, make, token, folder, seconds);
    thumbnails_beside_stalled_downloads(report, make, token, large_photo, thumbnail_photo,
                                        2 * seconds);
}

}  // namespace bench::new_addresses
