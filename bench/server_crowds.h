// The server's crowd figures for server_bench: what many addresses, churning keys and slow
// readers with the token get. A fresh address guessing the login after 4,096 addresses have
// each sent a wrong token (answered wrong tokens a second); an honest slow client (an 8 KiB
// upload at 4 KiB a second, a head in three pieces over 0.6 s) while 65 keys churn 8 idle
// connections each (its answered share); "/hello" p99 while 16 and 64 clients with the token
// read their answers slowly. Each with the process's peak resident memory, threads and
// descriptors (the bench's own clients run in the same process).
#pragma once

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/server_attacks.h"
#include "server/servlets/mongoose_server.h"
#include "tests/server/http_client.h"
#include "tests/common/process_usage.h"

namespace bench::crowds {

using attacks::address;
using attacks::percentile;
using osb::test::http_exchange;
using osb::test::raw_connection;

// Peak resident memory, threads and descriptors while it lives, sampled every 20 ms.
class peak_sampler {
  public:
    peak_sampler()
        : thread_([this] {
              std::unique_lock lock(mutex_);
              while (!done_) {
                  kib_ = std::max(kib_, osb::test::resident_kib());
                  threads_ = std::max(threads_, osb::test::thread_count());
                  descriptors_ = std::max(descriptors_, osb::test::descriptor_count());
                  wake_.wait_for(lock, std::chrono::milliseconds(20));
              }
          }) {}
    ~peak_sampler() { finish(); }
    void finish() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    std::string text() const {
        char out[96];
        std::snprintf(out, sizeof out, "peak RSS %.1f MB, %ld threads, %ld descriptors",
                      kib_ / 1024.0, threads_, descriptors_);
        return out;
    }

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    long kib_ = 0, threads_ = 0, descriptors_ = 0;
    std::thread thread_;
};

inline std::string wrong_token_request() {
    return "GET /authorize HTTP/1.1\r\noauth_token: 00000000000000000000000000000000:"
           "00000000000000000000000000000000\r\n\r\n";
}

// 4,096 addresses send one wrong token each (without waiting long for the answer), then a
// fresh address sends wrong tokens, 8 at a time, for `seconds`.
inline void fresh_guesser(FILE* report, int port, double seconds) {
    peak_sampler peaks;
    std::vector<std::thread> fill;
    for (int t = 0; t < 64; ++t) {
        fill.emplace_back([port, t] {
            for (int i = 0; i < 64; ++i) {
                const int n = t * 64 + i;
                raw_connection c(port, "127.0.0.1",
                                 "127." + std::to_string(20 + n / 250) + "." +
                                     std::to_string(n % 250 + 1) + ".1");
                if (!c.connected() || !c.send(wrong_token_request())) continue;
                c.finish_sending();
                pollfd p{c.fd(), POLLIN, 0};
                (void)::poll(&p, 1, 100);  // an answer if it comes soon; else gone
            }
        });
    }
    for (std::thread& t : fill) t.join();
    std::atomic<long> tries{0}, answered{0};
    const auto end = clock_type::now() + std::chrono::milliseconds(long(seconds * 1000));
    std::vector<std::thread> guessers;
    for (int g = 0; g < 8; ++g) {
        guessers.emplace_back([&] {
            while (clock_type::now() < end) {
                ++tries;
                raw_connection c(port, "127.0.0.1", "127.0.19.1");
                if (!c.connected() || !c.send(wrong_token_request())) continue;
                c.finish_sending();
                pollfd p{c.fd(), POLLIN, 0};
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    end - clock_type::now());
                if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) != 1) continue;
                if (osb::test::parse_answer(c.receive_all()).status == "401 ERROR") ++answered;
            }
        });
    }
    for (std::thread& t : guessers) t.join();
    peaks.finish();
    const double rate = answered / seconds;
    std::fprintf(report,
                 "%-52s %6.2f/s (%ld tries, %ld answered in %.0f s; target under 1/s: %s); %s\n",
                 "fresh guesser after a 4,096-address fill", rate, tries.load(), answered.load(),
                 seconds, rate < 1 ? "met" : "not met", peaks.text().c_str());
    std::fflush(report);
}

// What an honest slow client gets through, tried `tries` times each: an upload with the token
// (its head, then 8 KiB in 1 KiB pieces every 0.25 s) from `upload_from`, and a "/hello" head
// in three pieces 0.3 s apart from `head_from`.
struct honest_tries {
    int uploads = 0;
    int heads = 0;
};

inline honest_tries honest_slow_tries(int port, const std::string& token, int tries,
                                      const std::string& upload_from,
                                      const std::string& head_from) {
    const std::string upload_body = "datasign=u&26path=/nowhere&26x=" + std::string(8192, 'x');
    const std::string upload_head = "POST /thumbnail_image HTTP/1.1\r\noauth_token: " + token +
                                    "\r\nContent-Length: " +
                                    std::to_string(upload_body.size()) + "\r\n\r\n";
    honest_tries done;
    for (int i = 0; i < tries; ++i) {
        {
            raw_connection c(port, "127.0.0.1", upload_from);
            bool sent = c.connected() && c.send(upload_head);
            for (std::size_t at = 0; sent && at < upload_body.size(); at += 1024) {
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                sent = c.send(upload_body.substr(at, 1024));
            }
            c.finish_sending();
            // The photo does not exist: the answer is "400 ERROR", but an answer.
            done.uploads += sent && osb::test::parse_answer(c.receive_all()).complete;
        }
        {
            raw_connection c(port, "127.0.0.1", head_from);
            bool sent = c.connected();
            for (const char* piece : {"GET /hel", "lo?name=s HTTP/1.1\r\n", "\r\n"}) {
                if (!sent) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                sent = c.send(piece);
            }
            c.finish_sending();
            done.heads += sent && osb::test::parse_answer(c.receive_all()).status == "200 OK";
        }
    }
    return done;
}

// An honest slow client's tries while 65 keys churn 8 idle connections each.
inline void slow_client_among_churners(FILE* report, int port, const std::string& token,
                                       int tries) {
    peak_sampler peaks;
    std::atomic<bool> stop{false};
    attacks::counters churned;
    std::thread churn([&] {
        attacks::hold_connections(port, 60, 65, 8, "GET /he")(stop, churned);
    });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const honest_tries done = honest_slow_tries(port, token, tries, "127.0.18.1", "127.0.18.2");
    const int uploads = done.uploads, heads = done.heads;
    stop = true;
    churn.join();
    peaks.finish();
    const double share = 100.0 * (uploads + heads) / (2.0 * tries);
    std::fprintf(report,
                 "%-52s %5.0f%%  (uploads %d/%d, heads in pieces %d/%d; target at least 90%%: "
                 "%s); %ld churned connections; %s\n",
                 "honest slow client while 65 keys churn", share, uploads, tries, heads, tries,
                 share >= 90 ? "met" : "not met", churned.tries.load(), peaks.text().c_str());
    std::fflush(report);
}

// "/hello" every 20 ms for `seconds` while `readers` clients with the token ask for the full
// photo and read it 1 KiB every 100 ms through a small receive buffer.
inline void hello_beside_slow_readers(FILE* report, int port, const std::string& token,
                                      const std::vector<std::string>& photos, int readers,
                                      double seconds) {
    peak_sampler peaks;
    std::atomic<bool> stop{false};
    std::vector<std::thread> slow;
    for (int r = 0; r < readers; ++r) {
        slow.emplace_back([&, r] {
            while (!stop) {
                raw_connection c(port, "127.0.0.1", address(61, r));
                const int small = 4096;
                ::setsockopt(c.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
                const std::string body = "path=" + photos[r % photos.size()] + "&26datasign=b";
                if (!c.connected() ||
                    !c.send("POST /fullresolution_image HTTP/1.1\r\noauth_token: " + token +
                            "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                            body))
                    return;
                char buffer[1024];
                while (!stop) {
                    const ssize_t n = ::recv(c.fd(), buffer, sizeof buffer, 0);
                    if (n <= 0) break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::vector<double> hello_ms;
    int asked = 0;
    const auto end = clock_type::now() + std::chrono::milliseconds(long(seconds * 1000));
    while (clock_type::now() < end) {
        const auto start = clock_type::now();
        ++asked;
        if (http_exchange(port, "GET /hello?name=p HTTP/1.1\r\n\r\n", "127.0.0.1",
                          address(62, 0))
                .status == "200 OK")
            hello_ms.push_back(milliseconds_since(start));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop = true;
    for (std::thread& t : slow) t.join();
    peaks.finish();
    std::sort(hello_ms.begin(), hello_ms.end());
    const double p99 = percentile(hello_ms, 0.99);
    char name[64];
    std::snprintf(name, sizeof name, "/hello while %d token clients read slowly", readers);
    std::fprintf(report, "%-52s p99 %6.1f ms, %zu/%d answered (target under 100 ms: %s); %s\n",
                 name, p99, hello_ms.size(), asked,
                 p99 < 100 && int(hello_ms.size()) == asked ? "met" : "not met",
                 peaks.text().c_str());
    std::fflush(report);
}

inline void report_crowds(FILE* report, MongooseServer& server, const std::string& token,
                          const std::vector<std::string>& photos) {
    const int port = server.port();
    std::fprintf(report, "\nCrowds: many addresses, churning keys, slow readers with the token\n");
    fresh_guesser(report, port, 10);
    slow_client_among_churners(report, port, token, 10);
    for (int readers : {16, 64}) hello_beside_slow_readers(report, port, token, photos, readers, 5);
}

}  // namespace bench::crowds
