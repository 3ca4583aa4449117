// Slow readers with the token, for server_bench: six screen images ("/fullscreen_image" of a
// 24-megapixel JPEG, about 174 KB each) read in parallel at 8.5 KiB/s each, as a phone on a
// 400 kbit/s link reads them, and one more at 2 KiB/s, as on GPRS, each through a small receive
// buffer: whether each arrives whole, and its time. On a server of its own with the default
// bounds.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/server_oracles.h"
#include "bench/server_owner_places.h"
#include "bench/server_sockets.h"
#include "server/servlets/mongoose_server.h"
#include "server/source/image_answer.h"
#include "server/source/server_data_source.h"

namespace bench::slow_readers {

constexpr int receive_buffer = 8192;  // the kernel doubles it

struct reading {
    double kib_per_second = 0;
    std::size_t got = 0;  // bytes read
    bool whole = false;
    bool reset = false;
    double seconds = 0;
};

// Reads everything the socket brings at `rate` bytes a second at most, until its end; the bytes
// and whether the end was a reset.
inline std::string read_paced(int fd, double rate, bool& reset) {
    std::string bytes;
    char buffer[16384];
    const auto start = clock_type::now();
    reset = false;
    for (;;) {
        const double allowed = rate * milliseconds_since(start) / 1000.0;
        if (static_cast<double>(bytes.size()) >= allowed) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        const std::size_t want =
            std::min(sizeof buffer,
                     static_cast<std::size_t>(allowed - static_cast<double>(bytes.size())) + 1);
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 300000) != 1) return bytes;  // the reader itself waits long
        const ssize_t n = ::recv(fd, buffer, want, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            reset = n < 0 && errno == ECONNRESET;
            return bytes;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

inline reading read_screen_image(int port, const std::string& token, const std::string& photo,
                                 const std::string& from, double kib_per_second) {
    reading r;
    r.kib_per_second = kib_per_second;
    const auto start = clock_type::now();
    osb::unique_fd fd = sockets::start_connect(port, from, receive_buffer);
    const auto deadline = start + std::chrono::seconds(10);
    if (!fd || !sockets::wait_connected(fd.get(), deadline) ||
        !sockets::send_all(fd.get(),
                           owner_places::data_request(token, "fullscreen_image",
                                                      "path=" + photo + "&26datasign=f"),
                           deadline))
        return r;
    const std::string bytes = read_paced(fd.get(), kib_per_second * 1024, r.reset);
    r.seconds = milliseconds_since(start) / 1000;
    r.got = bytes.size();
    const osb::test::http_answer answer = osb::test::parse_answer(bytes);
    const std::string jpeg = owner_places::framed_answer(answer);
    r.whole = !r.reset && sockets::whole_answer(bytes, true) && jpeg.size() > 4 &&
              jpeg.compare(0, 2, "\xFF\xD8") == 0 &&
              jpeg.compare(jpeg.size() - 2, 2, "\xFF\xD9") == 0;
    return r;
}

// `photos` holds seven copies of one 24-megapixel JPEG, one per reader.
inline void report_slow_readers(FILE* report, const oracles::server_maker& make,
                                const std::string& token, const std::vector<std::string>& photos) {
    std::fprintf(report,
                 "\nSlow readers with the token: screen images of a 24-megapixel JPEG through a "
                 "%d-byte receive buffer\n",
                 receive_buffer);
    std::unique_ptr<MongooseServer> server = make();
    if (!server || photos.size() < 7) {
        std::fprintf(report, "the slow readers' server could not listen\n");
        return;
    }
    const int port = server->port();
    pix::data screen;  // the answer's JPEG, made here for its size
    osb::make_jpeg_answer(osb::fullscreen_size, photos[0], screen);
    std::fprintf(report, "(each answer a %.0f KB JPEG)\n", screen.length() / 1e3);
    std::vector<reading> readings(7);
    std::vector<std::thread> readers;
    for (std::size_t i = 0; i < readings.size(); ++i) {
        readers.emplace_back([&, i] {
            readings[i] = read_screen_image(port, token, photos[i],
                                            "127.0.97." + std::to_string(i + 1), i < 6 ? 8.5 : 2);
        });
    }
    for (std::thread& t : readers) t.join();
    const auto row = [&](const char* name, std::size_t first, std::size_t last) {
        int whole = 0;
        double longest = 0;
        std::string ends;
        for (std::size_t i = first; i < last; ++i) {
            const reading& r = readings[i];
            whole += r.whole;
            longest = std::max(longest, r.seconds);
            char one[64];
            std::snprintf(one, sizeof one, "%s%.0f KB %s at %.1f s", i > first ? ", " : "",
                          r.got / 1e3,
                          r.whole   ? "whole"
                          : r.reset ? "reset"
                                    : "cut",
                          r.seconds);
            ends += one;
        }
        const int count = static_cast<int>(last - first);
        std::fprintf(report, "%-52s %d/%d whole, the last after %.1f s (target whole: %s); %s\n",
                     name, whole, count, longest, whole == count ? "met" : "not met", ends.c_str());
    };
    row("six screen images read at 8.5 KiB/s in parallel", 0, 6);
    row("one screen image read at 2 KiB/s beside them", 6, 7);
    std::fflush(report);
}

}  // namespace bench::slow_readers
