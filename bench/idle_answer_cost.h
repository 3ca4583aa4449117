// What a screen image costs after the server has been idle, for raw_bench: the screen image of a
// 24-megapixel JPEG asked of the real server program in a child process (server_child.h) and of
// the program built from the main before, the two running side by side (neither pinned: the
// latency is the one a client sees, with the server's threads on all the machine's CPUs). Asked
// two ways: each answer once its server has been idle 5 s, and answers one after another. For
// each, the latency per answer (the client's, from its connect to the answer's last byte), the
// server's CPU per answer (its threads' user + system time) and its minor page faults per answer
// (and the most in one answer); medians of the runs, and the median of each run's own ratio
// now / before.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/bench_setup.h"
#include "bench/bench_timing.h"
#include "bench/screen_sized_photo.h"
#include "bench/server_answer_cost.h"
#include "bench/server_child.h"
#include "bench/server_owner_places.h"
#include "bench/server_sockets.h"
#include "server/protocol/access_token.h"
#include "tests/common/process_usage.h"

namespace bench::idle_answer_cost {

// How long a server is left idle before each answer of the first way: past the time the main
// before gave back its heap and rested its workers (2 s), well short of the time they rest now.
constexpr std::chrono::seconds idle{5};
constexpr int answers_per_run = 8;
constexpr double target_ratio = 1.05;

// The minor page faults of a process's threads so far, the ended ones included; -1 when
// unreadable.
inline long long minor_faults(pid_t pid) {
    const std::vector<std::string> fields = osb::test::proc_stat_fields(pid);
    return fields.size() > 7 ? std::stoll(fields[7]) : -1;  // minflt, field 10
}

// A server and the request for the screen image of its copy of the photo.
struct served {
    const child::server_process* process;
    std::string request;
};

// One answer asked of a server: its latency, the server's minor faults meanwhile, and whether
// it was a whole JPEG.
struct answer_seen {
    double ms = 0;
    long long faults = 0;
    bool ok = false;
};

inline answer_seen ask(const served& server) {
    const long long faults_before = minor_faults(server.process->pid());
    const sockets::exchange e = sockets::timed_exchange(server.process->port(), "127.0.0.1",
                                                        server.request, std::chrono::seconds(120));
    const long long faults_after = minor_faults(server.process->pid());
    const std::string answer = owner_places::framed_answer(e.answer);
    return {e.ms, faults_after - faults_before,
            e.whole && answer.size() > 1000 && answer.compare(0, 2, "\xFF\xD8") == 0 &&
                faults_before >= 0 && faults_after >= 0};
}

// One server's figures of one run; all -1 when an answer failed.
struct run_figures {
    double ms = -1;           // the median latency of the run's answers
    double cpu_ms = -1;       // the server's CPU over the run, per answer
    double faults = -1;       // per answer, over the run's answers
    double peak_faults = -1;  // the most in one answer
};

// The answers of one server in one run, and its CPU clock when the run began.
class tally {
  public:
    explicit tally(const served& server)
        : server_(server), cpu_start_(server.process->cpu_seconds()) {}

    void add(const answer_seen& seen) {
        failed_ = failed_ || !seen.ok;
        ms_.push_back(seen.ms);
        faults_.push_back(static_cast<double>(seen.faults));
    }

    // Read once its answers and what they left to do are done.
    run_figures close() const {
        const double cpu = server_.process->cpu_seconds();
        if (failed_ || ms_.empty() || cpu < 0 || cpu_start_ < 0) return {};
        return {median(ms_), (cpu - cpu_start_) * 1000 / static_cast<double>(ms_.size()),
                std::accumulate(faults_.begin(), faults_.end(), 0.0) /
                    static_cast<double>(faults_.size()),
                *std::max_element(faults_.begin(), faults_.end())};
    }

  private:
    const served& server_;
    double cpu_start_;
    bool failed_ = false;
    std::vector<double> ms_, faults_;
};

// The first way: each answer asked once its server has been idle `idle`, the servers in turn
// (the first asked changes every answer). The run ends `idle` after each server's last answer,
// so that its CPU holds what every answer left to do while the server rested.
inline std::vector<run_figures> after_idle_run(const std::vector<served>& servers) {
    std::vector<tally> tallies;
    for (const served& server : servers) tallies.emplace_back(server);
    std::vector<clock_type::time_point> last(servers.size(), clock_type::now());
    for (int i = 0; i < answers_per_run; ++i) {
        for (std::size_t turn = 0; turn < servers.size(); ++turn) {
            const std::size_t s = (turn + static_cast<std::size_t>(i)) % servers.size();
            std::this_thread::sleep_until(last[s] + idle);
            tallies[s].add(ask(servers[s]));
            last[s] = clock_type::now();
        }
    }
    std::vector<run_figures> out;
    for (std::size_t s = 0; s < servers.size(); ++s) {
        std::this_thread::sleep_until(last[s] + idle);
        out.push_back(tallies[s].close());
    }
    return out;
}

// The second way: each server's answers one after another, after one not counted (whatever its
// rest since the last run left it to do goes there); the servers one after the other, the first
// of them changing every run.
inline std::vector<run_figures> back_to_back_run(const std::vector<served>& servers, int run) {
    std::vector<run_figures> out(servers.size());
    for (std::size_t turn = 0; turn < servers.size(); ++turn) {
        const std::size_t s = (turn + static_cast<std::size_t>(run)) % servers.size();
        const bool lead_in = ask(servers[s]).ok;
        tally answers(servers[s]);
        for (int i = 0; i < answers_per_run; ++i) answers.add(ask(servers[s]));
        out[s] = lead_in ? answers.close() : run_figures{};
    }
    return out;
}

// Each figure's runs, and the median of each run's own ratio now / before; -1 when a run
// failed.
struct way_figures {
    std::vector<run_figures> now, before;
};

inline double figure_median(const std::vector<run_figures>& runs, double run_figures::*figure) {
    std::vector<double> values;
    for (const run_figures& run : runs) values.push_back(run.*figure);
    return answer_cost::checked_median(values);
}

inline double ratio_median(const way_figures& way, double run_figures::*figure) {
    std::vector<double> ratios;
    for (std::size_t run = 0; run < way.now.size() && run < way.before.size(); ++run) {
        const double now = way.now[run].*figure, before = way.before[run].*figure;
        if (now < 0 || before <= 0) return -1;
        ratios.push_back(now / before);
    }
    return ratios.empty() ? -1 : median(ratios);
}

inline void print_row(const char* name, const std::vector<run_figures>& runs) {
    const double ms = figure_median(runs, &run_figures::ms);
    if (ms < 0) {
        std::printf("%-44s an answer failed\n", name);
        return;
    }
    double peak = 0;
    for (const run_figures& run : runs) peak = std::max(peak, run.peak_faults);
    std::printf("%-44s %10.1f %10.1f %12.0f %10.0f\n", name, ms,
                figure_median(runs, &run_figures::cpu_ms),
                figure_median(runs, &run_figures::faults), peak);
}

inline void print_ratios(const way_figures& way) {
    const auto verdict = [](double ratio) {
        return ratio < 0 ? "an answer failed" : ratio <= target_ratio ? "met" : "not met";
    };
    const double ms = ratio_median(way, &run_figures::ms);
    const double cpu = ratio_median(way, &run_figures::cpu_ms);
    std::printf("%-44s %9.3fx %9.3fx   (target at most %.2fx: latency %s, CPU %s)\n",
                "  now / before", ms, cpu, target_ratio, verdict(ms), verdict(cpu));
}

// The rows: `program` is the server program now, `before_program` the one of the main before
// (its rows are skipped when it is not there).
inline void report(const std::string& program, const std::string& before_program, int runs) {
    std::printf(
        "\nThe screen image of a 24 MP JPEG asked of the server program, now and the main before "
        "side by side (neither pinned), %d answers a run, medians of %d runs (now / before: of "
        "each run's own ratio); after %lld s idle: each answer once its server has been idle "
        "that long; back to back: one after another\n",
        answers_per_run, runs, static_cast<long long>(idle.count()));
    std::fflush(stdout);
    const scratch_folder scratch("kv-idle-answers");
    if (scratch.path().empty()) {
        std::printf("skipped: no scratch folder\n");
        return;
    }
    const std::string photo = (scratch.path() / "S0.jpg").string();
    if (write_screen_sized_jpeg(photo, 172'000) == 0) {
        std::printf("skipped: the 24 MP JPEG could not be made\n");
        return;
    }
    const std::string token = osb::access_token("bench", "bench");
    // A server in a home of its own, with a copy of the photo in its pictures; none when it
    // did not start.
    const auto start = [&](const std::string& path, const char* name, std::string& request) {
        const std::filesystem::path home = scratch.path() / name;
        auto server = std::make_unique<child::server_process>(path, home, "bench", "bench");
        const std::filesystem::path copy = home / "Pictures" / "S0.jpg";
        std::error_code error;
        std::filesystem::copy_file(photo, copy, error);
        if (server->port() == 0 || error) {
            std::printf("the program %s did not start: %s\n", path.c_str(),
                        server->log_tail().c_str());
            return std::unique_ptr<child::server_process>();
        }
        request = owner_places::data_request(token, "fullscreen_image",
                                             "path=" + copy.string() + "&26datasign=i");
        return server;
    };
    std::string now_request, before_request;
    const auto now = start(program, "now-home", now_request);
    if (!now) return;
    std::unique_ptr<child::server_process> before;
    const bool before_there = ::access(before_program.c_str(), X_OK) == 0;
    if (before_there) before = start(before_program, "before-home", before_request);
    std::vector<served> servers = {{now.get(), now_request}};
    if (before) servers.push_back({before.get(), before_request});

    // A first answer from each (its first pages and threads), not counted.
    bool warm = true;
    for (const served& server : servers) warm = ask(server).ok && warm;
    if (!warm) {
        std::printf("skipped: a first screen image failed\n");
        return;
    }
    way_figures after_idle, back_to_back;
    for (int run = 0; run < runs; ++run) {
        const std::vector<run_figures> idle_figures = after_idle_run(servers);
        const std::vector<run_figures> busy_figures = back_to_back_run(servers, run);
        after_idle.now.push_back(idle_figures[0]);
        back_to_back.now.push_back(busy_figures[0]);
        if (!before) continue;
        after_idle.before.push_back(idle_figures[1]);
        back_to_back.before.push_back(busy_figures[1]);
    }
    char idle_name[64];
    std::snprintf(idle_name, sizeof idle_name, "after %lld s idle",
                  static_cast<long long>(idle.count()));
    std::printf("%-44s %10s %10s %12s %10s\n", "", "latency ms", "CPU ms", "minor faults",
                "(the most)");
    const std::pair<const char*, const way_figures*> ways[] = {{idle_name, &after_idle},
                                                               {"back to back", &back_to_back}};
    for (const auto& [name, way] : ways) {
        print_row((std::string(name) + ", now").c_str(), way->now);
        if (!before) continue;
        print_row((std::string(name) + ", the main before").c_str(), way->before);
        print_ratios(*way);
    }
    if (!before)
        std::printf("the main before: skipped (%s \"%s\"; give --before-server PATH)\n",
                    before_there ? "it did not start:" : "no program at", before_program.c_str());
    std::printf("(now: %s%s%s)\n", program.c_str(), before ? "; before: " : "",
                before ? before_program.c_str() : "");
    std::fflush(stdout);
}

}  // namespace bench::idle_answer_cost
