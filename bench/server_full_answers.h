// Stalled downloads that fill the total of the answers held, for server_bench: one known address
// asks 16 resized images of about 12 MB with the token through a small receive buffer and never
// reads them, on a server with the default total (16 of them are more than it takes); another
// known address asks thumbnails every 200 ms, each given 10 s. The share answered, median and
// p95; and what shows the total filled: how many downloads began, when the first was let go
// (reset) after the downloads were asked, and the server's lines saying the answers held are
// full.
#pragma once

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/large_answer_photo.h"
#include "bench/server_new_addresses.h"
#include "bench/server_owner_places.h"
#include "bench/server_sockets.h"
#include "foundation/log_recorder.h"
#include "foundation/posix_file.h"
#include "server/servlets/mongoose_server.h"

namespace bench::full_answers {

constexpr int downloads = 16;

// What the stalled downloads' own ends saw: when each began (its first bytes came) and when
// each was let go (reset by the server), in seconds since they were asked; -1 when not (yet).
class download_watch {
  public:
    explicit download_watch(const std::vector<osb::unique_fd>& fds)
        : fds_(fds), began_(fds.size(), -1), ended_(fds.size(), -1) {}
    // Looks every 50 ms until told to stop.
    void run(const std::atomic<bool>& stop, clock_type::time_point asked) {
        while (!stop) {
            for (std::size_t i = 0; i < fds_.size(); ++i) {
                if (ended_[i] >= 0) continue;
                pollfd p{fds_[i].get(), POLLIN, 0};
                if (::poll(&p, 1, 0) != 1) continue;
                const double at = milliseconds_since(asked) / 1000;
                if ((p.revents & POLLIN) != 0 && began_[i] < 0) began_[i] = at;
                if ((p.revents & (POLLERR | POLLHUP)) != 0) ended_[i] = at;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    int began() const { return count(began_); }
    int ended() const { return count(ended_); }
    double first_ended() const {
        double first = -1;
        for (double at : ended_)
            if (at >= 0 && (first < 0 || at < first)) first = at;
        return first;
    }

  private:
    static int count(const std::vector<double>& times) {
        int n = 0;
        for (double at : times) n += at >= 0;
        return n;
    }
    const std::vector<osb::unique_fd>& fds_;
    std::vector<double> began_, ended_;
};

inline void thumbnails_beside_full_answers(FILE* report, const new_addresses::limited_maker& make,
                                           const std::string& token,
                                           const std::string& large_answer_photo,
                                           std::size_t answer_bytes,
                                           const std::string& thumbnail_photo, double seconds) {
    // The server's lines are kept, not shown.
    osb::recording_log log(osb::log_level::warning);
    const osb::connection_limits limits;  // the default total of the answers held
    std::unique_ptr<MongooseServer> server = make(limits);
    if (!server) {
        std::fprintf(report, "the full answers' server could not listen\n");
        return;
    }
    const int port = server->port();
    const std::string downloader = "127.0.29.1";
    const std::string other = "127.0.29.2";
    const auto thumbnail = owner_places::data_request(token, "thumbnail_image",
                                                      "path=" + thumbnail_photo + "&26datasign=t");
    // Both devices have shown the token.
    for (const std::string& from : {downloader, other})
        (void)sockets::timed_exchange(port, from, thumbnail, new_addresses::given);
    const std::string download = owner_places::data_request(
        token, "resized_image",
        "path=" + large_answer_photo + "&26resolution_size=" + std::to_string(large_answer_size) +
            "&26datasign=d");
    std::vector<osb::unique_fd> stalled;
    const auto asked = clock_type::now();
    const auto asked_wall = std::chrono::system_clock::now();
    for (int i = 0; i < downloads; ++i) {
        osb::unique_fd fd = sockets::start_connect(port, downloader, 4096);
        if (fd && sockets::wait_connected(fd.get(), clock_type::now() + new_addresses::given) &&
            sockets::send_all(fd.get(), download, clock_type::now() + new_addresses::given))
            stalled.push_back(std::move(fd));
    }
    download_watch watch(stalled);
    std::atomic<bool> stop{false};
    std::thread watcher([&] { watch.run(stop, asked); });
    new_addresses::tries asked_thumbnails;
    const auto end = asked + std::chrono::milliseconds(long(seconds * 1000));
    while (clock_type::now() < end) {
        const sockets::exchange e =
            sockets::timed_exchange(port, other, thumbnail, new_addresses::given);
        asked_thumbnails.add(e.whole && owner_places::framed_answer(e.answer).size() > 100, e.ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    stop = true;
    watcher.join();
    int full_lines = 0;
    double first_full = -1;
    for (const osb::log_entry& entry : log.entries()) {
        if (entry.text.find("The answers held are full") == std::string::npos) continue;
        ++full_lines;
        if (first_full < 0)
            first_full = std::chrono::duration<double>(entry.time - asked_wall).count();
    }
    double longest = 0;
    for (double ms : asked_thumbnails.ms) longest = std::max(longest, ms);
    char after[360];
    std::snprintf(after, sizeof after,
                  "target median under 1 s; the longest %.1f s; %zu of %d downloads asked, %d "
                  "begun, %d let go (the first after %.1f s); %d lines \"The answers held are "
                  "full\" (the first after %.1f s)",
                  longest / 1000, stalled.size(), downloads, watch.began(), watch.ended(),
                  watch.first_ended(), full_lines, first_full);
    char name[96];
    std::snprintf(name, sizeof name, "known address's thumbnails beside %d stalled %.1f MB answers",
                  downloads, double(answer_bytes) / 1e6);
    new_addresses::print_tries(report, name, asked_thumbnails, 0, 1000, after);
    stalled.clear();
    server.reset();
}

}  // namespace bench::full_answers
