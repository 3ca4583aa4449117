// The owner from a new address beside guessing, for server_bench: fresh addresses each send a
// token listing with a wrong token, two a second (each waiting up to 12 s for its answer), so
// that the back-off's shared rate holds the requests that ask for the token; the owner asks a
// token listing of a small folder from a new address 20 times, 2.5 s apart on average, each
// given 10 s. Neither keeps a fixed beat (a fixed one locks the owner's tries to the same phase
// of the guesses every time), the times the same every run. The share answered, how soon the
// answered ones were, and the median of all tries (an unanswered try counts the time it was
// given).
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/server_new_addresses.h"
#include "bench/server_oracles.h"
#include "bench/server_owner_places.h"
#include "bench/server_sockets.h"
#include "foundation/log_recorder.h"
#include "server/servlets/mongoose_server.h"

namespace bench::owner_beside_guessing {

constexpr int owner_tries = 20;

inline void new_owner_beside_guessing(FILE* report, const oracles::server_maker& make,
                                      const std::string& token, const std::string& folder,
                                      double seconds) {
    // The server's lines are kept, not shown.
    osb::recording_log log(osb::log_level::warning);
    std::unique_ptr<MongooseServer> server = make();
    if (!server) {
        std::fprintf(report, "the guessing row's server could not listen\n");
        return;
    }
    const int port = server->port();
    const std::string body = "path=" + folder + "&26datasign=l";
    const std::string listing = owner_places::data_request(token, "fs_scan_file_list", body);
    const std::string wrong = owner_places::data_request(
        token.substr(0, token.size() - 2) + (token.ends_with("00") ? "11" : "00"),
        "fs_scan_file_list", body);
    // The shared rate's first burst is spent before the owner comes.
    oracles::use_up_the_burst(port);
    std::minstd_rand pace(55);  // the same times every run
    std::minstd_rand owner_pace(7);
    std::atomic<bool> stop{false};
    std::atomic<long> guesses{0}, guesses_answered{0};
    std::vector<std::thread> guessing;
    std::thread guesser([&] {
        for (long n = 0; !stop; ++n) {
            guessing.emplace_back([&, n] {
                const sockets::exchange e = sockets::timed_exchange(
                    port, oracles::fresh_address(7000000 + n), wrong, std::chrono::seconds(12));
                ++guesses;
                guesses_answered += e.whole;
            });
            // 2 a second on average, at no fixed beat (the owner's tries keep none either).
            std::this_thread::sleep_for(std::chrono::milliseconds(250 + pace() % 501));
        }
    });
    // The guessing holds requests before the owner's first try.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    std::vector<sockets::exchange> owner(owner_tries);
    std::vector<std::thread> owners;
    const long spacing = long(seconds * 1000 / owner_tries);
    for (int i = 0; i < owner_tries; ++i) {
        owners.emplace_back([&, i] {
            owner[std::size_t(i)] = sockets::timed_exchange(
                port, "127.0.74." + std::to_string(1 + i), listing, new_addresses::given);
        });
        std::this_thread::sleep_for(
            std::chrono::milliseconds(spacing / 2 + long(owner_pace() % std::uint32_t(spacing))));
    }
    for (std::thread& t : owners) t.join();
    stop = true;
    guesser.join();
    for (std::thread& t : guessing) t.join();
    // The owner's tries look like the guesses until their turn (nothing tells the token before
    // it), so the share the shared rate can answer is the owner's share of the turns; the figure
    // that tells the order of the turns is how soon the answered tries are answered.
    int answered = 0;
    std::vector<double> answered_ms, all_ms;
    for (const sockets::exchange& e : owner) {
        const bool right = e.whole && owner_places::framed_answer(e.answer).starts_with("files=");
        answered += right;
        if (right) answered_ms.push_back(e.ms);
        all_ms.push_back(right ? e.ms : std::max(e.ms, double(new_addresses::given.count())));
    }
    std::sort(answered_ms.begin(), answered_ms.end());
    std::sort(all_ms.begin(), all_ms.end());
    const double answered_median = answered_ms.empty() ? 0 : median(answered_ms);
    std::fprintf(report,
                 "%-60s %3.0f%% in 10 s (%d/%d), the answered in median %5.2f s, slowest %5.2f s; "
                 "all tries median %5.2f s (%s: target the median answered within 3 s; %ld "
                 "guesses at 2 a second, %ld of them answered (refused))\n",
                 "token listing, new address, beside guessing at 2/s",
                 100.0 * answered / owner_tries, answered, owner_tries, answered_median / 1000,
                 answered_ms.empty() ? 0 : answered_ms.back() / 1000, median(all_ms) / 1000,
                 answered > 0 && answered_median < 3000 ? "met" : "not met", guesses.load(),
                 guesses_answered.load());
    std::fflush(report);
}

}  // namespace bench::owner_beside_guessing
