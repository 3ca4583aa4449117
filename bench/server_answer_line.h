// Data requests waiting for the answers held, for server_bench, each row asked of the server
// program in a child process (server_child.h) and of the program of the main before as a second
// row:
//   - the owner's paused downloads: its phone asks 11 resized images of about 12 MB (together
//     about the default total of the answers held) with the token, reads them at 50 KB/s in all
//     for 15 s, then stops reading for 12 s (its screen off); 10.5 s into the pause a stranger
//     from another address asks a listing without the token; then the phone reads at full speed.
//     How many downloads arrive whole (target: all), how many were cut, the stranger's answer.
//   - another device beside unread downloads: 4 known addresses ask 10 such downloads each and
//     never read them; after 15 s another known device asks 15 listings, one after another,
//     each given 10 s. The share answered within 10 s (target: at least 90%), median and p95.
//   - the phone's thumbnails beside its own steady downloads: the phone asks 10 such downloads
//     and reads each steadily at 50 KB/s (a slow link that never stalls); after 15 s it asks 20
//     thumbnails, one after another at most one a second, each given 10 s. The share answered
//     within 10 s (target: at least 90%), median and p95.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/large_answer_photo.h"
#include "bench/server_child.h"
#include "bench/server_new_addresses.h"
#include "bench/server_owner_places.h"
#include "bench/server_sockets.h"
#include "foundation/posix_file.h"

namespace bench::answer_line {

// One download as its reader sees it: the first bytes (enough for the head), how many came,
// and how it ended.
struct download {
    osb::unique_fd fd;
    std::string head;
    std::size_t bytes = 0;
    bool ended = false;  // the server closed it in order
    bool cut = false;    // reset, or ended before its answer was whole

    // Reads at most `most` bytes of what has come, without waiting; how many it read.
    std::size_t read_some(std::size_t most) {
        if (ended || cut || most == 0) return 0;
        char buffer[65536];
        const ssize_t n = ::recv(fd.get(), buffer, std::min(most, sizeof buffer), MSG_DONTWAIT);
        if (n > 0) {
            if (head.size() < 4096)
                head.append(buffer,
                            std::min<std::size_t>(static_cast<std::size_t>(n), 4096 - head.size()));
            bytes += static_cast<std::size_t>(n);
            return static_cast<std::size_t>(n);
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
        if (n == 0 && whole()) {
            ended = true;
        } else {
            cut = true;
        }
        return 0;
    }
    // Whether the head came and all the bytes it announces.
    bool whole() const {
        const osb::test::http_answer answer = osb::test::parse_answer(head);
        const auto length = answer.headers.find("Content-Length");
        if (!answer.complete || answer.status != "200 OK" || length == answer.headers.end())
            return false;
        const std::size_t head_size = head.find("\r\n\r\n") + 4;
        return bytes >= head_size + std::stoull(length->second);
    }
};

struct paused_figures {
    int asked = 0;
    int whole = 0;
    int cut = 0;
    std::string stranger;  // the stranger's status
    double stranger_ms = 0;
    double done_s = 0;  // from the end of the pause until every download ended
};

inline std::string download_request(const std::string& token, const std::string& photo) {
    return owner_places::data_request(token, "resized_image",
                                      "path=" + photo + "&26resolution_size=" +
                                          std::to_string(large_answer_size) + "&26datasign=d");
}

// Shows the token from `from`, so that the server knows the address.
inline void make_known(int port, const std::string& from, const std::string& token) {
    (void)sockets::timed_exchange(port, from,
                                  "GET /authorize HTTP/1.1\r\noauth_token: " + token + "\r\n\r\n",
                                  new_addresses::given);
}

// `count` downloads of `photo` asked from `address`, one per connection, each with a receive
// window of a phone's size, so that the answers stay in the server while unread.
inline std::vector<download> start_downloads(int port, const std::string& address,
                                             const std::string& token, const std::string& photo,
                                             int count) {
    std::vector<download> downloads;
    const std::string request = download_request(token, photo);
    for (int i = 0; i < count; ++i) {
        download d;
        d.fd = sockets::start_connect(port, address, 64 << 10);
        const auto deadline = clock_type::now() + new_addresses::given;
        if (d.fd && sockets::wait_connected(d.fd.get(), deadline) &&
            sockets::send_all(d.fd.get(), request, deadline))
            downloads.push_back(std::move(d));
    }
    return downloads;
}

inline paused_figures paused_downloads(int port, const std::string& token,
                                       const std::string& photo) {
    using std::chrono::milliseconds;
    const std::string phone = "127.0.43.1";
    const std::string stranger = "127.0.43.2";
    make_known(port, phone, token);
    paused_figures out;
    std::vector<download> downloads = start_downloads(port, phone, token, photo, 11);
    out.asked = static_cast<int>(downloads.size());
    // 50 KB/s in all for 15 s: 5 KB every 100 ms, shared in turn.
    const auto reading_ends = clock_type::now() + std::chrono::seconds(15);
    std::size_t next = 0;
    while (clock_type::now() < reading_ends) {
        std::size_t budget = 5000;
        for (std::size_t tried = 0; tried < downloads.size() && budget > 0; ++tried) {
            budget -= downloads[next].read_some(budget);
            next = (next + 1) % downloads.size();
        }
        std::this_thread::sleep_for(milliseconds(100));
    }
    // The pause; the stranger 10.5 s into it.
    const auto pause_ends = clock_type::now() + std::chrono::seconds(12);
    std::this_thread::sleep_for(milliseconds(10500));
    const sockets::exchange asked = sockets::timed_exchange(
        port, stranger,
        "POST /fs_scan_file_list HTTP/1.1\r\nContent-Length: 20\r\n\r\ndatasign=l&26path=/p",
        new_addresses::given);
    out.stranger = asked.answer.status.empty() ? "none" : asked.answer.status;
    out.stranger_ms = asked.ms;
    std::this_thread::sleep_until(pause_ends);
    // Full speed until every one has ended (at most 2 minutes).
    const auto resumed = clock_type::now();
    const auto give_up = resumed + std::chrono::seconds(120);
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<download*> open;
        for (download& d : downloads) {
            if (d.ended || d.cut) continue;
            fds.push_back({d.fd.get(), POLLIN, 0});
            open.push_back(&d);
        }
        if (fds.empty()) break;
        const int wait = sockets::milliseconds_until(give_up);
        if (wait == 0 || ::poll(fds.data(), fds.size(), wait) <= 0) break;
        for (std::size_t k = 0; k < fds.size(); ++k)
            if (fds[k].revents != 0) (void)open[k]->read_some(1 << 20);
    }
    out.done_s = milliseconds_since(resumed) / 1000;
    for (const download& d : downloads) {
        out.whole += d.ended;
        out.cut += d.cut;
    }
    return out;
}

struct listing_figures {
    new_addresses::tries listings;
    int downloads = 0;  // asked and sent
};

inline listing_figures listings_beside_unread(int port, const std::string& token,
                                              const std::string& photo, const std::string& folder) {
    listing_figures out;
    const std::vector<std::string> holders = {"127.0.44.1", "127.0.44.2", "127.0.44.3",
                                              "127.0.44.4"};
    const std::string other = "127.0.44.9";
    for (const std::string& from : holders) make_known(port, from, token);
    make_known(port, other, token);
    std::vector<osb::unique_fd> unread;
    const std::string request = download_request(token, photo);
    for (int i = 0; i < 10; ++i) {
        for (const std::string& from : holders) {
            osb::unique_fd fd = sockets::start_connect(port, from, 4096);
            const auto deadline = clock_type::now() + new_addresses::given;
            if (fd && sockets::wait_connected(fd.get(), deadline) &&
                sockets::send_all(fd.get(), request, deadline))
                unread.push_back(std::move(fd));
        }
    }
    out.downloads = static_cast<int>(unread.size());
    std::this_thread::sleep_for(std::chrono::seconds(15));
    const std::string listing =
        owner_places::data_request(token, "fs_scan_file_list", "path=" + folder + "&26datasign=l");
    for (int i = 0; i < 15; ++i) {
        const sockets::exchange e =
            sockets::timed_exchange(port, other, listing, new_addresses::given);
        out.listings.add(e.whole && e.answer.status == "200 OK", e.ms);
    }
    return out;
}

inline listing_figures thumbnails_beside_own_downloads(int port, const std::string& token,
                                                       const std::string& photo) {
    using std::chrono::milliseconds;
    const std::string phone = "127.0.45.1";
    make_known(port, phone, token);
    listing_figures out;
    std::vector<download> downloads = start_downloads(port, phone, token, photo, 10);
    out.downloads = static_cast<int>(downloads.size());
    // Each read at 50 KB/s (5 KB every 100 ms) on a thread of its own until the row ends.
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            for (download& d : downloads) (void)d.read_some(5000);
            std::this_thread::sleep_for(milliseconds(100));
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(15));
    const std::string thumbnail =
        owner_places::data_request(token, "thumbnail_image", "path=" + photo + "&26datasign=t");
    for (int i = 0; i < 20; ++i) {
        const auto next = clock_type::now() + std::chrono::seconds(1);
        const sockets::exchange e =
            sockets::timed_exchange(port, phone, thumbnail, new_addresses::given);
        out.listings.add(e.whole && e.answer.status == "200 OK", e.ms);
        std::this_thread::sleep_until(next);
    }
    done = true;
    reader.join();
    return out;
}

inline void print_paused(FILE* report, const char* name, const paused_figures& f) {
    std::fprintf(report,
                 "%-60s %2d of %d whole, %d cut (target: all whole; the stranger: %s in %.0f ms; "
                 "all ended %.1f s after the pause)\n",
                 name, f.whole, f.asked, f.cut, f.stranger.c_str(), f.stranger_ms, f.done_s);
    std::fflush(report);
}

// The rows, each on a fresh server program started in `scratch` with the login bench:bench
// (`token` its token): `program` now, and `before_program` (when there is one) as a second row.
inline void report(FILE* report, const std::string& program, const std::string& before_program,
                   const std::filesystem::path& scratch, const std::string& token,
                   const std::string& photo, const std::string& folder) {
    std::fprintf(report,
                 "\nData requests beside answers held unread, the server program in a child "
                 "process, now and the main before\n");
    struct row {
        const char* who;
        std::string program;
    };
    std::vector<row> rows = {{"now", program}};
    if (!before_program.empty() && ::access(before_program.c_str(), X_OK) == 0)
        rows.push_back({"the main before", before_program});
    int run = 0;
    for (const row& r : rows) {
        const auto home = scratch / ("answer-line-" + std::to_string(run++));
        child::server_process server(r.program, home, "bench", "bench");
        if (server.port() == 0) {
            std::fprintf(report, "%s: the program did not start: %s\n", r.who,
                         server.log_tail().c_str());
            continue;
        }
        char name[120];
        std::snprintf(name, sizeof name, "owner's 11 downloads paused 12 s, a stranger's ask (%s)",
                      r.who);
        print_paused(report, name, paused_downloads(server.port(), token, photo));
    }
    for (const row& r : rows) {
        const auto home = scratch / ("answer-line-" + std::to_string(run++));
        child::server_process server(r.program, home, "bench", "bench");
        if (server.port() == 0) continue;
        const listing_figures f = listings_beside_unread(server.port(), token, photo, folder);
        char name[120];
        std::snprintf(name, sizeof name, "listings beside 4 x 10 unread downloads (%s)", r.who);
        char after[96];
        std::snprintf(after, sizeof after, "%d downloads asked", f.downloads);
        new_addresses::print_tries(report, name, f.listings, 0.9, 10000, after);
    }
    for (const row& r : rows) {
        const auto home = scratch / ("answer-line-" + std::to_string(run++));
        child::server_process server(r.program, home, "bench", "bench");
        if (server.port() == 0) continue;
        const listing_figures f = thumbnails_beside_own_downloads(server.port(), token, photo);
        char name[120];
        std::snprintf(name, sizeof name, "phone's thumbnails beside its 10 steady downloads (%s)",
                      r.who);
        char after[96];
        std::snprintf(after, sizeof after, "%d downloads at 50 KB/s", f.downloads);
        new_addresses::print_tries(report, name, f.listings, 0.9, 10000, after);
    }
    if (rows.size() < 2)
        std::fprintf(report, "the main before: skipped (give --before-server PATH for its rows)\n");
}

}  // namespace bench::answer_line
