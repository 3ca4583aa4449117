// The owner's app opening a folder, for server_bench: from an address that showed the token,
// 40, 60 and 100 thumbnail requests of 24-megapixel JPEGs sent at once, one per connection, each
// given 10 s; how many are answered (target: all), how many the server closed or reset
// unanswered, and when the last answer came. Asked of the server program in a child process
// (server_child.h) under the bench's descriptor limit and under 1,024 (a service's usual soft
// limit), and of the program of the main before, when given, as a second row; three runs each.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/server_child.h"
#include "bench/server_new_addresses.h"
#include "bench/server_owner_places.h"
#include "bench/server_sockets.h"
#include "foundation/posix_file.h"

namespace bench::folder_at_once {

struct figures {
    int asked = 0;
    int answered = 0;
    int closed = 0;     // ended or reset by the server without a whole answer
    double last_s = 0;  // when the last answer came, from the first request
};

// One run: `count` thumbnails of `photos` (in turn) at once from the known address `from`.
inline figures thumbnails_at_once(int port, const std::string& token,
                                  const std::vector<std::string>& photos, const std::string& from,
                                  int count) {
    figures out;
    (void)sockets::timed_exchange(port, from,
                                  "GET /authorize HTTP/1.1\r\noauth_token: " + token + "\r\n\r\n",
                                  new_addresses::given);
    struct ask {
        osb::unique_fd fd;
        std::string bytes;
        bool done = false;
    };
    std::vector<ask> asks(static_cast<std::size_t>(count));
    const auto start = clock_type::now();
    const auto deadline = start + new_addresses::given;
    for (int i = 0; i < count; ++i) {
        ask& a = asks[static_cast<std::size_t>(i)];
        const std::string request = owner_places::data_request(
            token, "thumbnail_image",
            "path=" + photos[static_cast<std::size_t>(i) % photos.size()] + "&26datasign=t");
        a.fd = sockets::start_connect(port, from);
        if (!a.fd || !sockets::wait_connected(a.fd.get(), deadline) ||
            !sockets::send_all(a.fd.get(), request, deadline)) {
            a.done = true;
            ++out.closed;
        }
    }
    out.asked = count;
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<ask*> open;
        for (ask& a : asks) {
            if (a.done) continue;
            fds.push_back({a.fd.get(), POLLIN, 0});
            open.push_back(&a);
        }
        const int wait = sockets::milliseconds_until(deadline);
        if (fds.empty() || wait == 0 || ::poll(fds.data(), fds.size(), wait) <= 0) break;
        for (std::size_t k = 0; k < fds.size(); ++k) {
            if (fds[k].revents == 0) continue;
            ask& a = *open[k];
            char buffer[65536];
            const ssize_t n = ::recv(a.fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            const bool ended = n <= 0;
            if (n > 0) a.bytes.append(buffer, static_cast<std::size_t>(n));
            if (sockets::whole_answer(a.bytes, ended)) {
                a.done = true;
                const bool right =
                    owner_places::framed_answer(osb::test::parse_answer(a.bytes)).size() > 100;
                out.answered += right;
                out.closed += !right;
                out.last_s = milliseconds_since(start) / 1000;
            } else if (ended) {
                a.done = true;
                ++out.closed;
            }
        }
    }
    return out;
}

// The rows, each run on a fresh server program started in `scratch` with the login bench:bench
// (`token` its token): for each count and descriptor limit, `program` now, and `before_program`
// (when there is one) as a second row.
inline void report(FILE* report, const std::string& program, const std::string& before_program,
                   const std::filesystem::path& scratch, const std::string& token,
                   const std::vector<std::string>& photos, int runs = 3) {
    std::fprintf(report,
                 "\nThe owner's app opening a folder: 40, 60 and 100 thumbnails at once from its "
                 "known address, one per connection, the server program in a child process\n");
    struct row {
        const char* who;
        std::string program;
    };
    std::vector<row> rows = {{"now", program}};
    if (!before_program.empty() && ::access(before_program.c_str(), X_OK) == 0)
        rows.push_back({"the main before", before_program});
    int run = 0;
    for (const long descriptors : {0L, 1024L}) {
        for (const int count : {40, 60, 100}) {
            for (const row& r : rows) {
                std::string each;
                int answered = 0, asked = 0, closed = 0;
                double last = 0;
                for (int i = 0; i < runs; ++i) {
                    child::server_process server(r.program,
                                                 scratch / ("folder-" + std::to_string(run++)),
                                                 "bench", "bench", descriptors);
                    if (server.port() == 0) {
                        std::fprintf(report, "%s: the program did not start: %s\n", r.who,
                                     server.log_tail().c_str());
                        break;
                    }
                    const figures f =
                        thumbnails_at_once(server.port(), token, photos, "127.0.45.1", count);
                    answered += f.answered;
                    asked += f.asked;
                    closed += f.closed;
                    last = std::max(last, f.last_s);
                    each += (each.empty() ? "" : ", ") + std::to_string(f.answered);
                }
                char name[128];
                std::snprintf(name, sizeof name, "%d thumbnails at once, known address, %s (%s)",
                              count, descriptors > 0 ? "1,024 descriptors" : "bench's limit",
                              r.who);
                std::fprintf(report,
                             "%-74s %d of %d answered (runs: %s), %d closed unanswered, the last "
                             "at %.2f s (target: %d of %d in each run: %s)\n",
                             name, answered, asked, each.c_str(), closed, last, count, count,
                             answered == asked && asked > 0 ? "met" : "not met");
                std::fflush(report);
            }
        }
    }
    if (rows.size() < 2)
        std::fprintf(report, "the main before: skipped (give --before-server PATH for its row)\n");
}

}  // namespace bench::folder_at_once
