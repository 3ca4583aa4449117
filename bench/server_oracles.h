// The server's figures against learning the token by its side roads, for server_bench: per road
// (a greeting with a body between the two body bounds, a data request asking to be told to go
// on, a path without a servlet announcing a body that never comes, whole data requests), the
// guesses a second that could be told apart, with the candidates sent from one address (8 at
// once) and from 64 fresh addresses at once, against what the back-off allows; how the owner
// fares from a new address and from one it used before while 64 fresh addresses guess, and what
// the log says of it; and the owner's slow uploads and heads in pieces beside 700 addresses
// that each keep one idle connection. Each on a server of its own, with the default bounds.
#pragma once

#include <poll.h>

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
#include "bench/server_attacks.h"
#include "bench/server_crowds.h"
#include "foundation/log_recorder.h"
#include "server/http/login_backoff.h"
#include "server/servlets/mongoose_server.h"
#include "tests/server/http_client.h"

namespace bench::oracles {

using osb::test::raw_connection;
using server_maker = std::function<std::unique_ptr<MongooseServer>()>;

// What a client sees of one request within the window: the bytes, and whether it was closed.
struct sight {
    std::string bytes;
    bool closed = false;
    bool operator==(const sight&) const = default;
};

struct road {
    const char* name;
    std::function<std::string(const std::string& token)> request;
    bool ends_sending;
};

inline std::vector<road> roads() {
    auto line = [](const std::string& token) { return "oauth_token: " + token + "\r\n"; };
    return {
        {"a: /hello with a 4,097-byte body",
         [=](const std::string& token) {
             return "POST /hello HTTP/1.1\r\n" + line(token) +
                    "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 4097\r\n"
                    "\r\nname=x&" +
                    std::string(4090, 'x');
         },
         true},
        {"b: data POST asking for 100-continue",
         [=](const std::string& token) {
             return "POST /thumbnail_image HTTP/1.1\r\n" + line(token) +
                    "Expect: 100-continue\r\nContent-Length: 10000\r\n\r\n";
         },
         false},
        {"c: GET /nothing announcing a body",
         [=](const std::string& token) {
             return "GET /nothing HTTP/1.1\r\n" + line(token) + "Content-Length: 5000\r\n\r\n";
         },
         false},
        {"d: whole data POSTs",
         [=](const std::string& token) {
             const std::string body = "datasign=g&26path=/nowhere";
             return "POST /thumbnail_image HTTP/1.1\r\n" + line(token) +
                    "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
         },
         true},
    };
}

inline sight watch(int port, const std::string& request, bool ends_sending,
                   const std::string& from, std::chrono::milliseconds window) {
    raw_connection c(port, "127.0.0.1", from);
    sight seen;
    if (!c.connected() || !c.send(request)) return seen;
    if (ends_sending) c.finish_sending();
    const auto until = clock_type::now() + window;
    char buffer[8192];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - clock_type::now());
        pollfd p{c.fd(), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) return seen;
        const ssize_t n = ::recv(c.fd(), buffer, sizeof buffer, 0);
        if (n <= 0) {
            seen.closed = true;
            return seen;
        }
        seen.bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

// A fresh loopback address for each n: 127.<64..>.x.y, away from the other figures' addresses.
inline std::string fresh_address(long n) {
    return "127." + std::to_string(64 + n / 62500) + "." + std::to_string(n / 250 % 250 + 1) +
           "." + std::to_string(n % 250 + 1);
}

// Wrong tokens from addresses of their own, as many as the shared rate lets go at once: the
// guesser's first burst, so that what follows shows the back-off's steady pace.
inline void use_up_the_burst(int port) {
    const osb::backoff_settings pace;
    std::vector<std::thread> drain;
    for (int i = 0; i < pace.shared_burst + 4; ++i) {
        drain.emplace_back([port, i] {
            (void)watch(port, "GET /authorize HTTP/1.1\r\noauth_token: drain\r\n\r\n", true,
                        "127.0.61." + std::to_string(i + 1), std::chrono::milliseconds(300));
        });
    }
    for (std::thread& t : drain) t.join();
}

// Rounds of `at_once` candidates (one of them the right token) for `seconds`, once the first
// burst of the shared rate is spent, or until the right one is singled out (the guessing is
// over then; the address that showed it is let past the shared rate from then on). A
// candidate is told apart when something came back for it and it differs from the right
// one's sight (or, for the right one, from every wrong one's): the guesser then knows it is
// wrong (or right).
inline void guesses_told(FILE* report, const server_maker& make, const road& way,
                         const std::string& token, bool one_address, double seconds) {
    std::unique_ptr<MongooseServer> server = make();
    if (!server) return;
    const int port = server->port();
    use_up_the_burst(port);
    const int at_once = one_address ? 8 : 64;
    static long next_address = 0;
    const std::string single = fresh_address(next_address++);
    long tried = 0, told = 0;
    double singled_out = -1;  // seconds until the right one was singled out
    const auto start = clock_type::now();
    const auto end = start + std::chrono::milliseconds(long(seconds * 1000));
    for (int round = 0; clock_type::now() < end; ++round) {
        const int right = round % at_once;
        std::vector<sight> seen(static_cast<std::size_t>(at_once));
        std::vector<std::thread> threads;
        for (int i = 0; i < at_once; ++i) {
            const std::string candidate =
                i == right ? token
                           : token.substr(0, token.size() - 6) +
                                 std::to_string(100000 + (round * at_once + i) % 900000);
            const std::string from = one_address ? single : fresh_address(next_address++);
            threads.emplace_back([&, i, candidate, from] {
                seen[std::size_t(i)] = watch(port, way.request(candidate), way.ends_sending,
                                             from, std::chrono::milliseconds(1000));
            });
        }
        for (std::thread& t : threads) t.join();
        tried += at_once;
        const sight& mine = seen[std::size_t(right)];
        bool right_apart = !mine.bytes.empty();
        long wrong_told = 0;
        for (int i = 0; i < at_once; ++i) {
            if (i == right) continue;
            const sight& other = seen[std::size_t(i)];
            if (other == mine) right_apart = false;
            if (!other.bytes.empty() && !(other == mine)) ++wrong_told;
        }
        if (right_apart) {
            // Found: the round's wrong ones count no more.
            ++told;
            singled_out = milliseconds_since(start) / 1000.0;
            break;
        }
        told += wrong_told;
    }
    const double elapsed = milliseconds_since(start) / 1000.0;
    const osb::backoff_settings pace;
    const double allowed = 1 + elapsed * 1000.0 / pace.shared_interval.count();
    char name[96];
    std::snprintf(name, sizeof name, "%s, %s", way.name,
                  one_address ? "one address" : "64 fresh addresses");
    char found[48] = "never singled out";
    if (singled_out >= 0)
        std::snprintf(found, sizeof found, "the right one singled out after %.1f s", singled_out);
    std::fprintf(report,
                 "%-58s %6.2f/s told apart (%ld of %ld tried in %.1f s, %s; after its burst the "
                 "back-off lets %.0f go: %s)\n",
                 name, told / elapsed, told, tried, elapsed, found, allowed,
                 told <= allowed ? "met" : "not met");
    std::fflush(report);
}

// While 64 fresh addresses send whole data requests with wrong tokens, the owner asks for a
// thumbnail from a new address every second (each waiting up to 15 s) and from an address it
// used before every 200 ms; then what the log says of the new addresses.
inline void owner_during_guessing(FILE* report, const server_maker& make, const std::string& token,
                                  double seconds) {
    std::unique_ptr<MongooseServer> server = make();
    if (!server) return;
    const int port = server->port();
    const road way = roads()[3];
    const std::string known = "127.0.63.1";
    (void)osb::test::http_exchange(port, way.request(token), "127.0.0.1", known);
    osb::recording_log log(osb::log_level::info);
    std::atomic<bool> stop{false};
    std::atomic<long> guesses{0};
    std::vector<std::thread> guessers;
    for (int g = 0; g < 64; ++g) {
        guessers.emplace_back([&, g] {
            for (long n = 0; !stop; ++n) {
                const std::string from = fresh_address(5000000 + g * 100000 + n);
                (void)watch(port, way.request(token.substr(0, token.size() - 2) + "00"), true,
                            from, std::chrono::milliseconds(15000));
                ++guesses;
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    struct ask {
        std::string from;
        bool answered = false;
        double ms = 0;  // until answered, or until closed or given up
    };
    const int new_asks = static_cast<int>(seconds);
    std::vector<ask> asks(static_cast<std::size_t>(new_asks));
    std::vector<std::thread> owners;
    for (int i = 0; i < new_asks; ++i) {
        asks[std::size_t(i)].from = "127.0.62." + std::to_string(1 + i % 250);
        owners.emplace_back([&, i] {
            ask& a = asks[std::size_t(i)];
            const auto start = clock_type::now();
            const sight s =
                watch(port, way.request(token), true, a.from, std::chrono::milliseconds(15000));
            a.answered = osb::test::parse_answer(s.bytes).complete;
            a.ms = milliseconds_since(start);
        });
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    std::vector<double> known_ms;
    int known_asked = 0;
    while (known_asked < 50) {
        ++known_asked;
        const auto start = clock_type::now();
        const sight s =
            watch(port, way.request(token), true, known, std::chrono::milliseconds(15000));
        if (osb::test::parse_answer(s.bytes).complete) known_ms.push_back(milliseconds_since(start));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    for (std::thread& t : owners) t.join();
    stop = true;
    for (std::thread& t : guessers) t.join();
    std::vector<double> answered_ms, unanswered_ms;
    for (const ask& a : asks) (a.answered ? answered_ms : unanswered_ms).push_back(a.ms);
    std::sort(answered_ms.begin(), answered_ms.end());
    std::sort(unanswered_ms.begin(), unanswered_ms.end());
    std::sort(known_ms.begin(), known_ms.end());
    std::fprintf(report,
                 "%-58s new addresses: %zu/%d answered (after %.1f-%.1f s), the others closed "
                 "unanswered after %.1f-%.1f s; a known address: %zu/%d answered (p50 %.1f ms, "
                 "max %.1f ms); %ld guesses\n",
                 "the owner while 64 fresh addresses guess", answered_ms.size(), new_asks,
                 answered_ms.empty() ? 0.0 : answered_ms.front() / 1000,
                 answered_ms.empty() ? 0.0 : answered_ms.back() / 1000,
                 unanswered_ms.empty() ? 0.0 : unanswered_ms.front() / 1000,
                 unanswered_ms.empty() ? 0.0 : unanswered_ms.back() / 1000, known_ms.size(),
                 known_asked, attacks::percentile(known_ms, 0.5),
                 known_ms.empty() ? 0.0 : known_ms.back(), guesses.load());
    // Whether the line names the address (not one that only begins with it).
    auto names = [](const std::string& text, const std::string& from) {
        for (std::size_t at = text.find(from); at != std::string::npos;
             at = text.find(from, at + 1)) {
            const std::size_t after = at + from.size();
            if (after == text.size() || text[after] < '0' || text[after] > '9') return true;
        }
        return false;
    };
    int lines = 0;
    std::string sample;
    for (const osb::log_entry& entry : log.entries()) {
        for (const ask& a : asks) {
            if (!names(entry.text, a.from)) continue;
            ++lines;
            if (sample.empty()) sample = entry.text;
            break;
        }
    }
    std::fprintf(report, "%-58s %d lines name the owner's new addresses (%zu lines in all)%s%s\n",
                 "  the log", lines, log.entries().size(), sample.empty() ? "" : "; e.g. ",
                 sample.c_str());
    std::fflush(report);
}

// The owner's uploads (head, then 8 KiB in 1 KiB pieces every 0.25 s) and heads in three
// pieces, `tries` of each, while 700 addresses each keep one idle connection, reopened at once.
inline void owner_beside_one_place_crowd(FILE* report, const server_maker& make,
                                         const std::string& token, int tries) {
    std::unique_ptr<MongooseServer> server = make();
    if (!server) return;
    const int port = server->port();
    std::atomic<bool> stop{false};
    std::atomic<long> opened{0};
    std::thread churn([&] {
        std::vector<std::unique_ptr<raw_connection>> held(700);
        while (!stop) {
            for (std::size_t i = 0; i < held.size() && !stop; ++i) {
                if (held[i] && held[i]->still_open()) continue;
                held[i] = std::make_unique<raw_connection>(
                    port, "127.0.0.1",
                    "127.0." + std::to_string(40 + i / 250) + "." + std::to_string(i % 250 + 1));
                ++opened;
                if (held[i]->connected()) held[i]->send("GET /he");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const crowds::honest_tries done =
        crowds::honest_slow_tries(port, token, tries, "127.0.43.1", "127.0.43.2");
    const int uploads = done.uploads, heads = done.heads;
    stop = true;
    churn.join();
    const double share = 100.0 * (uploads + heads) / (2.0 * tries);
    std::fprintf(report,
                 "%-58s %5.0f%%  (uploads %d/%d, heads in pieces %d/%d; target at least 90%%: "
                 "%s); %ld idle connections opened\n",
                 "the owner's slow requests beside 700 one-place addresses", share, uploads,
                 tries, heads, tries, share >= 90 ? "met" : "not met", opened.load());
    std::fflush(report);
}

inline void report_oracles(FILE* report, const server_maker& make, const std::string& token) {
    std::fprintf(report, "\nSide roads to the token, each on a server of its own\n");
    for (const road& way : roads()) {
        for (bool one : {true, false}) guesses_told(report, make, way, token, one, 8);
    }
    owner_during_guessing(report, make, token, 20);
    owner_beside_one_place_crowd(report, make, token, 10);
}

}  // namespace bench::oracles
