// The owner's places for server_bench: how the owner, from an address that has shown the right
// token before, fares beside a crowd of strangers dribbling heads (server_dribbling_crowd.h):
// its "/hello", a thumbnail and an edit (a rating written into a copy of a photo), asked one
// after another for each kind while the crowd runs, each given 10 s. The share answered whole
// within that, and the median and p95 time (an unanswered try counts the time it was given).
// Each crowd on a server of its own, with the default bounds.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/server_attacks.h"
#include "bench/server_dribbling_crowd.h"
#include "bench/server_oracles.h"
#include "bench/server_sockets.h"
#include "server/servlets/mongoose_server.h"

namespace bench::owner_places {

constexpr std::chrono::milliseconds given{10000};
constexpr double target_share = 0.9;
constexpr double target_median_ms = 1000;

// What the owner asks, one kind per thread: its request for the n-th try and whether an answer
// is the right one.
struct ask_kind {
    const char* name;
    std::string (*request)(const std::string& token, const std::string& path, int n);
    bool (*right)(const osb::test::http_answer& answer, const std::string& path);
};

inline std::string data_request(const std::string& token, const std::string& command,
                                const std::string& body) {
    return "POST /" + command + " HTTP/1.1\r\noauth_token: " + token +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The answer after its frame (a 4-byte length, then the sign); "" when there is none.
inline std::string framed_answer(const osb::test::http_answer& answer) {
    if (answer.status != "200 OK" || answer.body.size() < 4) return {};
    const auto* size = reinterpret_cast<const unsigned char*>(answer.body.data());
    const std::size_t sign = size[0] | size[1] << 8 | size[2] << 16 | std::size_t(size[3]) << 24;
    if (answer.body.size() < 4 + sign) return {};
    return answer.body.substr(4 + sign);
}

inline std::vector<ask_kind> kinds() {
    return {
        {"/hello",
         [](const std::string&, const std::string&, int) {
             return std::string("GET /hello?name=owner HTTP/1.1\r\n\r\n");
         },
         [](const osb::test::http_answer& a, const std::string&) { return a.status == "200 OK"; }},
        {"thumbnail",
         [](const std::string& token, const std::string& path, int) {
             return data_request(token, "thumbnail_image", "path=" + path + "&26datasign=t");
         },
         [](const osb::test::http_answer& a, const std::string&) {
             return framed_answer(a).size() > 100;
         }},
        {"edit (rating)",
         [](const std::string& token, const std::string& path, int n) {
             return data_request(
                 token, "meta_write_coloring_rating_flagging",
                 "path=" + path + "&26rating=" + std::to_string(1 + n % 5) + "&26datasign=e");
         },
         [](const osb::test::http_answer& a, const std::string& path) {
             return framed_answer(a) == "files=" + path;
         }},
    };
}

// The photos the owner asks for: one for its thumbnails, a copy of one for its edits.
struct owner_photos {
    std::string thumbnail;
    std::string edited;
};

struct tries {
    int asked = 0;
    int answered = 0;  // whole and right within the time given
    std::vector<double> ms;
};

inline void owner_beside_crowd(FILE* report, const oracles::server_maker& make,
                               const std::string& token, const owner_photos& photos, int addresses,
                               int each, double seconds) {
    std::unique_ptr<MongooseServer> server = make();
    if (!server) {
        std::fprintf(report, "the owner's server could not listen\n");
        return;
    }
    const int port = server->port();
    const std::string owner = "127.0.96.1";
    // The owner shows the right token before the crowd comes.
    const bool known = kinds()[1].right(
        sockets::timed_exchange(port, owner, kinds()[1].request(token, photos.thumbnail, 0), given)
            .answer,
        photos.thumbnail);
    const std::vector<ask_kind> asks = kinds();
    std::vector<tries> done(asks.size());
    long opened = 0, ended = 0;
    {
        dribbling::dribbling_crowd crowd(port, addresses, each);
        // The crowd is all there once each of its connections has begun and sent a byte.
        const auto ready_by = clock_type::now() + std::chrono::seconds(5);
        while (crowd.bytes_sent() < static_cast<long>(crowd.size()) && clock_type::now() < ready_by)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const auto end = clock_type::now() + std::chrono::milliseconds(long(seconds * 1000));
        std::vector<std::thread> owners;
        for (std::size_t k = 0; k < asks.size(); ++k) {
            owners.emplace_back([&, k] {
                const std::string& path = k == 2 ? photos.edited : photos.thumbnail;
                for (int n = 0; clock_type::now() < end; ++n) {
                    const sockets::exchange e = sockets::timed_exchange(
                        port, owner, asks[k].request(token, path, n), given);
                    ++done[k].asked;
                    const bool right = e.whole && asks[k].right(e.answer, path);
                    done[k].answered += right;
                    done[k].ms.push_back(right ? e.ms : std::max(e.ms, double(given.count())));
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                }
            });
        }
        for (std::thread& t : owners) t.join();
        opened = crowd.opened();
        ended = crowd.ended();
    }
    server.reset();
    tries all;
    std::string each_kind;
    for (std::size_t k = 0; k < asks.size(); ++k) {
        all.asked += done[k].asked;
        all.answered += done[k].answered;
        all.ms.insert(all.ms.end(), done[k].ms.begin(), done[k].ms.end());
        each_kind += (k ? ", " : "") + std::string(asks[k].name) + " " +
                     std::to_string(done[k].answered) + "/" + std::to_string(done[k].asked);
    }
    std::sort(all.ms.begin(), all.ms.end());
    const double share = all.asked ? double(all.answered) / all.asked : 0;
    const double p50 = all.ms.empty() ? 0 : median(all.ms);
    const double p95 = attacks::percentile(all.ms, 0.95);
    char name[80];
    std::snprintf(name, sizeof name, "owner beside %d x %d dribbling heads", addresses, each);
    std::fprintf(report,
                 "%-52s %3.0f%% in 10 s (%d/%d: %s), median %5.2f s, p95 %5.2f s (target at "
                 "least 90%%, median under 1 s: %s)%s; crowd opened %ld, %ld ended by the server\n",
                 name, 100 * share, all.answered, all.asked, each_kind.c_str(), p50 / 1000,
                 p95 / 1000, share >= target_share && p50 < target_median_ms ? "met" : "not met",
                 known ? "" : " (the owner's first request was not answered)", opened, ended);
    std::fflush(report);
}

inline void report_owner_places(FILE* report, const oracles::server_maker& make,
                                const std::string& token, const owner_photos& photos,
                                double seconds) {
    std::fprintf(report,
                 "\nThe owner's places: /hello, a thumbnail and an edit from an address that "
                 "showed the token, beside strangers sending a head a byte every 0.4 s, %.0f s "
                 "each\n",
                 seconds);
    owner_beside_crowd(report, make, token, photos, 74, 27, seconds);
    owner_beside_crowd(report, make, token, photos, 1500, 1, seconds);
}

}  // namespace bench::owner_places
