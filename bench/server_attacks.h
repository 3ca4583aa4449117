// The server's attack figures for server_bench: "/hello" latency and thumbnails per second
// while parties without a token attack it from loopback addresses of their own: 16 addresses
// holding the server full of idle connections, 500 stalled bodies, one address sending wrong
// tokens as fast as it can; each beside the figure without attackers, with the process's peak
// resident memory and threads (sampled from /proc; the bench's own clients and attackers run
// in the same process) and the server's peak request threads.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_timing.h"
#include "server/servlets/mongoose_server.h"
#include "tests/server/http_client.h"
#include "tests/common/process_usage.h"

namespace bench::attacks {

using osb::test::http_exchange;
using osb::test::raw_connection;

inline std::string address(int group, int i) {
    return "127.0." + std::to_string(group) + "." + std::to_string(i % 250 + 1);
}

// Room for the attackers' ends and the server's in this one process.
inline void raise_descriptor_limit() {
    // Sets the soft limit on open descriptors to the hard limit, capped at 65536; if the limits
    // cannot be read, nothing changes.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 65536);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

// Shared by an attack's threads and read by run_phase once the attack has ended, hence atomics.
struct counters {
    std::atomic<long> tries{0};     // connections opened, or requests sent
    std::atomic<long> answered{0};  // requests answered (wrong tokens: "401 ERROR")
};

using attack = std::function<void(const std::atomic<bool>& stop, counters& count)>;

// Connections from `addresses` addresses, `each` per address, sending `opening` and then
// nothing; opened again as the server closes them.
inline attack hold_connections(int port, int group, int addresses, int each,
                               std::string opening) {
    return [=](const std::atomic<bool>& stop, counters& count) {
        std::vector<std::unique_ptr<raw_connection>> held(static_cast<std::size_t>(addresses * each));
        while (!stop) {
            for (std::size_t i = 0; i < held.size() && !stop; ++i) {
                if (held[i] && held[i]->still_open()) continue;
                held[i] = std::make_unique<raw_connection>(
                    port, "127.0.0.1", address(group, static_cast<int>(i) / each));
                ++count.tries;
                if (held[i]->connected() && !opening.empty()) held[i]->send(opening);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
}

// Wrong tokens from one address, `at_once` requests at a time, each sent as soon as the last
// one ended.
inline attack wrong_tokens(int port, int at_once) {
    return [=](const std::atomic<bool>& stop, counters& count) {
        std::vector<std::thread> guessers;
        for (int g = 0; g < at_once; ++g) {
            guessers.emplace_back([&, port] {
                while (!stop) {
                    ++count.tries;
                    const auto answer = http_exchange(
                        port,
                        "GET /authorize HTTP/1.1\r\noauth_token: 00000000000000000000000000000000:"
                        "00000000000000000000000000000000\r\n\r\n",
                        "127.0.0.1", address(7, 0));
                    if (answer.status == "401 ERROR") ++count.answered;
                }
            });
        }
        // Joining here keeps `stop` and `count`, which the guessers hold by reference, alive for
        // as long as they run, so the attack returns only after stop is set.
        for (std::thread& t : guessers) t.join();
    };
}

// The peak fields are written by the sampler thread and read only after it is joined; hello_ms
// holds only the hellos answered 200 OK.
struct figures {
    std::vector<double> hello_ms;  // sorted
    int hellos_asked = 0;
    double thumbnails_per_second = 0;
    long peak_kib = 0, peak_threads = 0, peak_request_threads = 0, after_kib = 0;
    long tries = 0, answered = 0;
    double seconds = 0;
};

// Index floor(p * n), capped at n - 1; e.g. 250 samples at p = 0.99 give index 247. An empty list
// gives 0.
inline double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    return sorted[std::min(sorted.size() - 1,
                           static_cast<std::size_t>(p * static_cast<double>(sorted.size())))];
}

// Thumbnails from `clients` clients and "/hello" every 20 ms for `seconds`, while the attack
// (if any) runs from one second before until the end; then the resident memory two seconds
// after the attackers left.
inline figures run_phase(MongooseServer& server, const std::string& token,
                         const std::vector<std::string>& photos, int clients, double seconds,
                         const attack& attacker) {
    // The sampler runs from before the attack starts until two seconds after it stops, so the
    // peaks cover the whole phase, the attackers' exit included.
    const int port = server.port();
    figures f;
    std::atomic<bool> done{false}, attack_stop{false};
    counters count;
    std::thread sampler([&] {
        while (!done) {
            f.peak_kib = std::max(f.peak_kib, osb::test::resident_kib());
            f.peak_threads = std::max(f.peak_threads, osb::test::thread_count());
            f.peak_request_threads =
                std::max<long>(f.peak_request_threads, server.requestThreads());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::thread attack_thread;
    if (attacker) {
        attack_thread = std::thread([&] { attacker(attack_stop, count); });
        // The attack gets one second's lead so that its connections are already held when the
        // measured window opens.
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    std::atomic<long> thumbs{0};
    const auto start = clock_type::now();
    const auto end = start + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    std::vector<std::thread> load;
    for (int c = 0; c < clients; ++c) {
        load.emplace_back([&, c] {
            // Client c starts at photo c and steps by the number of clients, so the clients ask
            // different photos at any moment, each from its own address 127.0.2.(c+1).
            for (std::size_t k = static_cast<std::size_t>(c); clock_type::now() < end;
                 k += static_cast<std::size_t>(clients)) {
                const std::string body = "path=" + photos[k % photos.size()] + "&26datasign=b";
                const auto answer = http_exchange(
                    port,
                    "POST /thumbnail_image HTTP/1.1\r\noauth_token: " + token +
                        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
                    "127.0.0.1", address(2, c));
                // A 200 answer counts only if its body is longer than 5 bytes.
                if (answer.status == "200 OK" && answer.body.size() > 5) ++thumbs;
            }
        });
    }
    // The hellos run one at a time on this thread with 20 ms between them, so a slow answer lowers
    // hellos_asked; the latency is kept only for 200 OK.
    while (clock_type::now() < end) {
        const auto asked = clock_type::now();
        const auto hello =
            http_exchange(port, "GET /hello?name=p HTTP/1.1\r\n\r\n", "127.0.0.1", address(5, 0));
        ++f.hellos_asked;
        if (hello.status == "200 OK") f.hello_ms.push_back(milliseconds_since(asked));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (std::thread& t : load) t.join();
    // Measured after the clients are joined, so it includes the last requests that ran past the
    // end.
    f.seconds = milliseconds_since(start) / 1000.0;
    f.thumbnails_per_second = static_cast<double>(thumbs) / f.seconds;
    // The attackers stop only after the load has finished, so every thumbnail was asked under
    // attack.
    attack_stop = true;
    if (attack_thread.joinable()) attack_thread.join();
    f.tries = count.tries;
    f.answered = count.answered;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    done = true;
    sampler.join();
    f.after_kib = osb::test::resident_kib();
    std::sort(f.hello_ms.begin(), f.hello_ms.end());
    return f;
}

// The phases run in order on one server, and the first, which has no attacker, sets `alone`; each
// ratio compares with it, so the first phase's ratio is 1.00 whenever it delivered any thumbnails.
inline int report_attacks(FILE* report, MongooseServer& server, const std::string& token,
                          const std::vector<std::string>& photos) {
    constexpr int clients = 4;
    constexpr double seconds = 5;
    const int port = server.port();
    const long resting_kib = osb::test::resident_kib();
    // Announces 4000 bytes of body but sends only the 12 of "name=stalled", so the server waits
    // for the rest.
    const std::string stalled =
        "POST /hello HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: 4000\r\n\r\nname=stalled";
    // 16 x 32 gives 512 idle connections from group 8; 63 x 8 gives 504 stalled bodies from group
    // 9.
    struct phase {
        const char* name;
        attack run;
    } phases[] = {
        {"no attackers", {}},
        {"16 addresses x 32 idle connections", hold_connections(port, 8, 16, 32, "")},
        {"500 stalled bodies (63 addresses)", hold_connections(port, 9, 63, 8, stalled)},
        {"wrong tokens from one address, 4 at a time", wrong_tokens(port, 4)},
    };
    std::fprintf(report,
                 "\nUnder attack: %d clients ask thumbnails (1600 x 1200 JPEGs) and one asks "
                 "/hello every 20 ms, %.0f s each; resting RSS %.1f MB\n",
                 clients, seconds, resting_kib / 1024.0);
    std::fprintf(report, "%-44s %9s %9s %8s %9s %7s %8s %7s %7s %8s %s\n", "", "hello p99",
                 "hello max", "answered", "thumbs/s", "", "peak RSS", "threads", "request",
                 "RSS after", "attacker");
    figures alone;
    bool met = true;
    for (const phase& p : phases) {
        const figures f = run_phase(server, token, photos, clients, seconds, p.run);
        if (!p.run) alone = f;
        const double ratio = alone.thumbnails_per_second > 0
                                 ? f.thumbnails_per_second / alone.thumbnails_per_second
                                 : 0;
        const double p99 = percentile(f.hello_ms, 0.99);
        const bool all = static_cast<int>(f.hello_ms.size()) == f.hellos_asked;
        // Every phase must pass, the one without attackers included: p99 under 100 ms, thumbnails
        // at least 0.9 of the figure without attackers, and every hello answered.
        met = met && p99 < 100 && ratio >= 0.9 && all;
        char attacker[96] = "-";
        if (p.run)
            std::snprintf(attacker, sizeof attacker, "%ld tries, %ld answered (%.0f/s)", f.tries,
                          f.answered, f.answered / (f.seconds + 1));
        std::fprintf(report, "%-44s %7.1fms %7.1fms %4zu/%-3d %9.1f (%.2fx) %6.1fMB %7ld %7ld %7.1fMB %s\n",
                     p.name, p99, f.hello_ms.empty() ? 0.0 : f.hello_ms.back(), f.hello_ms.size(),
                     f.hellos_asked, f.thumbnails_per_second, ratio, f.peak_kib / 1024.0,
                     f.peak_threads, f.peak_request_threads, f.after_kib / 1024.0, attacker);
        std::fflush(report);
    }
    std::fprintf(report,
                 "every /hello answered, p99 under 100 ms and thumbnails at least 0.90x in every "
                 "attack: %s\n(threads: the whole process, the bench's own clients and attackers "
                 "included; request: the server's request threads)\n",
                 met ? "met" : "not met");
    // The verdict is printed, not returned; the result is 0 in every case.
    return 0;
}

}  // namespace bench::attacks
