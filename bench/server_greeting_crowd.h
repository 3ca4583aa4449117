// The greeting-crowd figure for server_bench: the owner's "/hello" latency (p50, p95, max)
// while 70 addresses each greet 4 at a time as fast as they are answered and 70 more each
// hold 4 form bodies that trickle in a byte at a time. The server here reports every request
// to a main loop whose activity icon counts it, by the application's road, so the figure
// includes what the main loop's bookkeeping costs the greetings.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/status_menu.h"
#include "app/timer_source.h"
#include "bench/bench_timing.h"
#include "bench/server_attacks.h"
#include "foundation/run_loop.h"
#include "server/server_settings.h"
#include "server/servlets/coalesced_access_log.h"
#include "server/servlets/greeting_servlets.h"
#include "server/servlets/mongoose_server.h"
#include "server/servlets/served_routes.h"
#include "server/servlets/servlet.h"
#include "tests/server/http_client.h"

namespace bench::greeting_crowd {

using attacks::address;
using attacks::percentile;
using osb::test::http_exchange;
using osb::test::raw_connection;

constexpr int crowd_addresses = 70;
constexpr int per_address = 4;
constexpr double target_p95_ms = 500;

// The main loop's side, as the application's: the reports gathered on their way to the main
// loop, the status title and the activity icon, whose animation and delayed ends run on the
// main loop's timers.
class tray {
  public:
    explicit tray(osb::run_loop& loop)
        : timers_(loop), icon_(timers_), reports_(loop, [this](const AccessTally& tally) {
              icon_.startProgress(tally.begun);
              icon_.finishProgress(tally.ended);
              title_ = tally.latestPath.empty() ? "going idle" : tally.latestPath;
          }) {}
    AccessLogDelegate* reports() { return &reports_; }

  private:
    osb::loop_timers timers_;
    osb::activity_icon icon_;
    std::string title_;
    CoalescedAccessLog reports_;
};

// The owner's "/hello" every 20 ms for `seconds` from an address of its own, while the crowd
// greets and lingers from one second before.
inline void report_greeting_crowd(FILE* report, double seconds) {
    osb::run_loop main_loop;
    if (!main_loop.start()) return;
    tray receiver(main_loop);
    auto settings = std::make_shared<osb::server_settings>();
    settings->set_login({"bench", "bench"});
    auto hello = std::make_shared<HelloWorldServlet>();
    auto authorize = std::make_shared<AuthorizeServlet>(settings, nullptr);
    hello->setDelegate(receiver.reports(), nullptr);
    authorize->setDelegate(receiver.reports(), nullptr);
    auto server = std::make_unique<MongooseServer>("127.0.0.1:0");
    server->setSettings(settings);
    server->addServlet(hello, "/hello");
    server->addServlet(authorize, "/authorize");
    if (!server->start()) {
        std::fprintf(report, "the greeting-crowd server could not listen on loopback\n");
        return;
    }
    const int port = server->port();

    std::atomic<bool> stop{false};
    std::atomic<long> crowd_greetings{0}, lingering_opened{0};
    std::vector<std::thread> crowd;
    for (int a = 0; a < crowd_addresses; ++a) {
        for (int k = 0; k < per_address; ++k) {
            crowd.emplace_back([&, a] {
                while (!stop) {
                    if (http_exchange(port, "GET /hello?name=c HTTP/1.1\r\n\r\n", "127.0.0.1",
                                      address(70, a))
                            .status == "200 OK")
                        ++crowd_greetings;
                }
            });
        }
        crowd.emplace_back([&, a] {
            const std::string head =
                "POST /hello HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                "Content-Length: 4000\r\n\r\nname=";
            std::vector<std::unique_ptr<raw_connection>> held(per_address);
            while (!stop) {
                for (auto& c : held) {
                    if (!c || !c->still_open()) {
                        c = std::make_unique<raw_connection>(port, "127.0.0.1", address(71, a));
                        ++lingering_opened;
                        if (c->connected()) c->send(head);
                    } else {
                        c->send("x");
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::vector<double> hello_ms;
    int asked = 0;
    const long greeted_before = crowd_greetings;
    const auto start = clock_type::now();
    const auto end = start + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    while (clock_type::now() < end) {
        const auto sent = clock_type::now();
        ++asked;
        if (http_exchange(port, "GET /hello?name=owner HTTP/1.1\r\n\r\n", "127.0.0.1",
                          address(72, 0))
                .status == "200 OK")
            hello_ms.push_back(milliseconds_since(sent));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double crowd_rate = (crowd_greetings - greeted_before) / (milliseconds_since(start) / 1000);
    stop = true;
    for (std::thread& t : crowd) t.join();
    server.reset();
    // The loop ends inside a task of its own, so that nothing runs on it once this returns.
    (void)main_loop.post_and_wait([&] { main_loop.quit(); });
    std::sort(hello_ms.begin(), hello_ms.end());
    const double p95 = percentile(hello_ms, 0.95);
    const bool all = static_cast<int>(hello_ms.size()) == asked;
    std::fprintf(report,
                 "\nGreeting crowd: %d addresses x %d fast /hello, %d x %d lingering bodies, "
                 "every request reported to a main loop, %.0f s\n",
                 crowd_addresses, per_address, crowd_addresses, per_address, seconds);
    std::fprintf(report,
                 "%-52s p50 %6.1f ms, p95 %6.1f ms, max %6.1f ms, %zu/%d answered (target p95 "
                 "under %.0f ms, all: %s); crowd %.0f greetings/s, %ld lingering opened\n",
                 "owner's /hello beside the greeting crowd", percentile(hello_ms, 0.5), p95,
                 hello_ms.empty() ? 0.0 : hello_ms.back(), hello_ms.size(), asked, target_p95_ms,
                 p95 < target_p95_ms && all ? "met" : "not met", crowd_rate,
                 lingering_opened.load());
    std::fflush(report);
}

}  // namespace bench::greeting_crowd
