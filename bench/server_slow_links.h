// The owner on a slow link, for server_bench: a 13 MB answer (the size of a large resized
// photo) read at 160 KiB a second through a small receive buffer, as a phone on a weak
// network or a 1-2 Mbit/s home uplink reads it: whether it arrives whole, and its time. The
// answer comes from a server of its own on loopback whose data source answers that many
// bytes, with the server's default bounds.
#pragma once

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "bench/bench_timing.h"
#include "foundation/run_loop.h"
#include "server/protocol/access_token.h"
#include "server/servlets/metadata_servlet.h"
#include "server/servlets/mongoose_server.h"
#include "server/servlets/served_routes.h"
#include "server/servlets/greeting_servlets.h"
#include "tests/server/http_client.h"

namespace bench::slow_links {

// Reads everything the connection brings at `rate` bytes a second at most; the bytes read and
// whether the end was a reset.
inline std::size_t read_at_rate(osb::test::raw_connection& c, double rate, bool& reset) {
    std::string buffer(16384, '\0');
    std::size_t got = 0;
    const auto start = clock_type::now();
    reset = false;
    for (;;) {
        const double allowed = rate * milliseconds_since(start) / 1000.0;
        if (static_cast<double>(got) >= allowed) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        const std::size_t want =
            std::min(buffer.size(), static_cast<std::size_t>(allowed - static_cast<double>(got)) + 1);
        const ssize_t n = ::recv(c.fd(), buffer.data(), want, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            reset = n < 0 && errno == ECONNRESET;
            return got;
        }
        got += static_cast<std::size_t>(n);
    }
}

inline void large_answer_read_slowly(FILE* report, std::size_t size, double kib_per_second) {
    auto settings = std::make_shared<osb::server_settings>();
    settings->set_login({"slow", "link"});
    auto worker = std::make_shared<osb::run_loop>();
    (void)worker->start();
    auto server = std::make_unique<MongooseServer>("127.0.0.1:0");
    server->setSettings(settings);
    auto data = std::make_shared<MetadataServlet>(
        settings, worker,
        [size](osb::data_source_request& request, const osb::data_switches&) {
            request.datasign = "s";
            request.answer.assign(size, 'j');
            return 1;
        },
        nullptr);
    osb::add_served_routes<std::shared_ptr<Servlet>>(
        [&](const std::shared_ptr<Servlet>& servlet, const std::string& path) {
            server->addServlet(servlet, path);
        },
        std::make_shared<HelloWorldServlet>(), std::make_shared<AuthorizeServlet>(settings, nullptr),
        data);
    if (!server->start()) {
        std::fprintf(report, "the slow-link server could not listen\n");
        return;
    }
    osb::test::raw_connection c(server->port());
    const int small = 65536;
    ::setsockopt(c.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const timeval patient{300, 0};  // the client itself waits long for each piece
    ::setsockopt(c.fd(), SOL_SOCKET, SO_RCVTIMEO, &patient, sizeof patient);
    const std::string body = "datasign=s&26path=/large";
    const auto start = clock_type::now();
    std::size_t got = 0;
    bool reset = false;
    if (c.connected() &&
        c.send("POST /resized_image HTTP/1.1\r\noauth_token: " + osb::access_token("slow", "link") +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body))
        got = read_at_rate(c, kib_per_second * 1024, reset);
    const double seconds = milliseconds_since(start) / 1000.0;
    const std::size_t whole = size + 5;  // the frame's sign before the answer, after the head
    const bool complete = !reset && got > whole && got - whole < 200;
    char name[80];
    std::snprintf(name, sizeof name, "a %.0f MB answer read at %.0f KiB/s", size / 1e6,
                  kib_per_second);
    std::fprintf(report, "%-52s %s, %.1f MB in %.1f s%s (target whole: %s)\n", name,
                 complete ? "whole" : "cut", got / 1e6, seconds, reset ? ", reset" : "",
                 complete ? "met" : "not met");
    std::fflush(report);
}

inline void report_slow_links(FILE* report) {
    std::fprintf(report, "\nThe owner on a slow link\n");
    large_answer_read_slowly(report, 13'000'000, 160);
}

}  // namespace bench::slow_links
