// The known owner beside a large idle crowd, for server_bench: on a server made for a
// 20,000-descriptor limit, 3,000 addresses hold 2 connections each that send nothing (opened
// again at once when the server closes them, so newcomers keep coming); the owner, from an
// address that showed the token first, asks "/hello" one after another, each given 10 s. Its
// p50 and p90 (an unanswered try counts the time it was given), the newcomers a second (the
// crowd's handshakes that ended: each one is a connection the server accepts) and the loop's
// CPU per newcomer. The bench holds both ends of every connection, 12,000 descriptors and its
// own within the limit. The loop's CPU is that of the busiest thread among those the server
// started with (its threads are not named; the request threads start later, on demand),
// read from /proc/self/task/*/stat.
#pragma once

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/server_attacks.h"
#include "bench/server_new_addresses.h"
#include "bench/server_owner_places.h"
#include "bench/server_sockets.h"
#include "foundation/log_recorder.h"
#include "server/servlets/mongoose_server.h"

namespace bench::idle_crowd {

constexpr long descriptor_limit = 20000;
constexpr int addresses = 3000;
constexpr int each = 2;

// This process's threads.
inline std::set<long> threads() {
    std::set<long> ids;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return ids;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] != '.') ids.insert(std::atol(entry->d_name));
    }
    ::closedir(tasks);
    return ids;
}

// A thread's CPU (user and system) in seconds; 0 when it cannot be read.
inline double thread_cpu(long id) {
    std::ifstream stat("/proc/self/task/" + std::to_string(id) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return 0;
    // The fields after the name (which may hold spaces) in parentheses: state is the 3rd field,
    // utime the 14th, stime the 15th.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int n = 3; n <= 15 && fields >> field; ++n)
        if (n >= 14) ticks += std::atof(field.c_str());
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

inline void owner_beside_idle_crowd(FILE* report, const new_addresses::limited_maker& make,
                                    const std::string& token, const std::string& thumbnail_photo,
                                    double seconds) {
    rlimit files{};
    const bool room = ::getrlimit(RLIMIT_NOFILE, &files) == 0 &&
                      files.rlim_cur >= rlim_t(2 * addresses * each + 1000);
    if (!room) {
        std::fprintf(report,
                     "owner's /hello beside 3,000 x 2 idle: skipped, the bench may hold %ld "
                     "descriptors, not the 13,000 both ends take\n",
                     long(files.rlim_cur));
        return;
    }
    // The server's lines are kept, not shown.
    osb::recording_log log(osb::log_level::warning);
    const std::set<long> before = threads();
    osb::connection_limits limits;
    limits.descriptors = descriptor_limit;
    std::unique_ptr<MongooseServer> server = make(limits);
    if (!server) {
        std::fprintf(report, "the idle crowd's server could not listen\n");
        return;
    }
    std::vector<long> started;
    for (long id : threads())
        if (!before.count(id)) started.push_back(id);
    const int port = server->port();
    const std::string owner = "127.0.76.1";
    const std::string hello = "GET /hello?name=owner HTTP/1.1\r\n\r\n";
    // The owner shows the token before the crowd comes.
    (void)sockets::timed_exchange(
        port, owner,
        owner_places::data_request(token, "thumbnail_image",
                                   "path=" + thumbnail_photo + "&26datasign=t"),
        new_addresses::given);
    std::vector<double> ms;
    int answered = 0;
    long newcomers = 0;
    double window = 0, loop_cpu = 0;
    {
        new_addresses::silent_crowd crowd(port, addresses, each, "");
        // The crowd is all there once each of its connections has been made once.
        const auto ready_by = clock_type::now() + std::chrono::seconds(20);
        while (crowd.connected() < addresses * each && clock_type::now() < ready_by)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::map<long, double> cpu_before;
        for (long id : started) cpu_before[id] = thread_cpu(id);
        const long connected_before = crowd.connected();
        const auto start = clock_type::now();
        const auto end = start + std::chrono::milliseconds(long(seconds * 1000));
        while (clock_type::now() < end) {
            const sockets::exchange e =
                sockets::timed_exchange(port, owner, hello, new_addresses::given);
            const bool right = e.whole && e.answer.status == "200 OK";
            answered += right;
            ms.push_back(right ? e.ms : std::max(e.ms, double(new_addresses::given.count())));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        window = milliseconds_since(start) / 1000;
        newcomers = crowd.connected() - connected_before;
        for (long id : started) loop_cpu = std::max(loop_cpu, thread_cpu(id) - cpu_before[id]);
    }
    server.reset();
    std::sort(ms.begin(), ms.end());
    const double p50 = ms.empty() ? 0 : median(ms);
    const double p90 = attacks::percentile(ms, 0.9);
    std::fprintf(report,
                 "%-60s p50 %6.1f ms, p90 %6.1f ms, %d/%zu answered (target p50 under 100 ms: "
                 "%s); %.0f newcomers/s, the loop at %.0f%% of a core, %.0f us of its CPU per "
                 "newcomer (%ld newcomers in %.0f s)\n",
                 "owner's /hello beside 3,000 x 2 idle at 20,000 fds", p50, p90, answered,
                 ms.size(), p50 < 100 ? "met" : "not met", newcomers / window,
                 100 * loop_cpu / window, newcomers > 0 ? 1e6 * loop_cpu / double(newcomers) : 0.0,
                 newcomers, window);
    std::fflush(report);
}

}  // namespace bench::idle_crowd
