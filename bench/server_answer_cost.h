// The server's CPU per large answer, for server_bench: a screen image of a 24-megapixel JPEG,
// "/resized_image" at 2560 and a raw's screen image, each asked of the real server program in a
// child process (server_child.h), its threads' CPU seconds per answer beside a reference that
// does the same decode, scale and encode in this process without a server (the image road's
// make_jpeg_answer), as a ratio; and the same asked of the program built from the main before
// the connection loop's latest change, as a second row, with the ratio of the two (the median
// of each run's own ratio, its answers asked of both in turn, all on one CPU). The
// reference runs before any server in this process has started, so that nothing a server does
// to the allocator touches it.
#pragma once

#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/server_child.h"
#include "bench/server_owner_places.h"
#include "bench/server_sockets.h"
#include "imaging/bitmap.h"
#include "server/protocol/access_token.h"
#include "server/source/image_answer.h"
#include "server/source/server_data_source.h"

namespace bench::answer_cost {

constexpr double target_before_ratio = 1.05;

struct large_answer {
    const char* name;
    std::string command;
    std::string pairs;  // beside the path and the sign
    int size;           // the size the image road renders for it
    std::string photo;
    int answers;  // asked in one run: enough for the CPU clock's ticks to be a small share
};

inline std::vector<large_answer> large_answers(const std::string& jpeg_24mp,
                                               const std::string& raw) {
    return {
        {"screen image of a 24 MP JPEG", "fullscreen_image", "", osb::fullscreen_size, jpeg_24mp,
         24},
        {"/resized_image 2560 of a 24 MP JPEG", "resized_image", "&26resolution_size=2560", 2560,
         jpeg_24mp, 16},
        {"screen image of a 24 MP raw (DNG)", "fullscreen_image", "", osb::fullscreen_size, raw,
         10},
    };
}

// One run of a kind: its answers asked of each server in turn, answer by answer, each round
// beside one reference render, so that the machine's state weighs on all alike. The CPU
// seconds per answer: the reference's (this thread's CPU for its renders), then each
// server's; -1 for one whose answer was not a JPEG.
inline std::vector<double> one_run(const std::vector<const child::server_process*>& servers,
                                   const std::string& token, const large_answer& kind) {
    const std::string request = owner_places::data_request(
        token, kind.command, "path=" + kind.photo + kind.pairs + "&26datasign=c");
    std::vector<double> start, out(servers.size() + 1, 0.0);
    for (const child::server_process* server : servers) start.push_back(server->cpu_seconds());
    bool reference_failed = false;
    std::vector<bool> failed(servers.size(), false);
    for (int i = 0; i < kind.answers; ++i) {
        const double before_render = thread_cpu_milliseconds();
        pix::data jpeg;
        osb::make_jpeg_answer(kind.size, kind.photo, jpeg);
        out[0] += (thread_cpu_milliseconds() - before_render) / 1000;
        reference_failed = reference_failed || jpeg.length() == 0;
        // The first to answer changes every round.
        for (std::size_t turn = 0; turn < servers.size(); ++turn) {
            const std::size_t s = (turn + static_cast<std::size_t>(i)) % servers.size();
            const sockets::exchange e = sockets::timed_exchange(servers[s]->port(), "127.0.98.1",
                                                                request, std::chrono::seconds(120));
            const std::string answer = owner_places::framed_answer(e.answer);
            failed[s] = failed[s] || !e.whole || answer.size() < 1000 ||
                        answer.compare(0, 2, "\xFF\xD8") != 0;
        }
    }
    out[0] = reference_failed ? -1 : out[0] / kind.answers;
    for (std::size_t s = 0; s < servers.size(); ++s)
        out[s + 1] = failed[s] ? -1 : (servers[s]->cpu_seconds() - start[s]) / kind.answers;
    return out;
}

// While it lives, the calling thread runs on one CPU (the last it may use), and so do the
// programs it starts: the servers and the reference then take their turns on the same core,
// whatever else the machine runs. The thread's own CPUs are given back when it goes.
class one_cpu {
  public:
    one_cpu() {
        CPU_ZERO(&allowed_);
        if (::sched_getaffinity(0, sizeof allowed_, &allowed_) != 0) return;
        for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
            if (!CPU_ISSET(cpu, &allowed_)) continue;
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            pinned_ = ::sched_setaffinity(0, sizeof one, &one) == 0;
            return;
        }
    }
    ~one_cpu() {
        if (pinned_) ::sched_setaffinity(0, sizeof allowed_, &allowed_);
    }
    one_cpu(const one_cpu&) = delete;
    one_cpu& operator=(const one_cpu&) = delete;

  private:
    cpu_set_t allowed_;
    bool pinned_ = false;
};

// The median, or -1 when any run failed.
inline double checked_median(const std::vector<double>& values) {
    for (double v : values)
        if (v < 0) return -1;
    return values.empty() ? -1 : median(values);
}

struct figures {
    std::vector<double> reference, now, before;  // per run, seconds per answer
};

inline void report_answer_cost(FILE* report, const std::string& program,
                               const std::string& before_program,
                               const std::filesystem::path& scratch, const std::string& jpeg_24mp,
                               const std::string& raw, int runs) {
    const std::vector<large_answer> kinds = large_answers(jpeg_24mp, raw);
    std::string counts;
    for (const large_answer& kind : kinds)
        counts += (counts.empty() ? "" : ", ") + std::to_string(kind.answers);
    std::fprintf(report,
                 "\nThe server's CPU per large answer: the real program in a child process, its "
                 "threads' user + system time per answer (%s answers a run, the servers and "
                 "the reference in turn on one CPU), medians of %d runs (vs before: of each "
                 "run's own ratio)\n",
                 counts.c_str(), runs);
    const one_cpu pinned;
    const bool with_before = !before_program.empty() && ::access(before_program.c_str(), X_OK) == 0;
    const std::string token = osb::access_token("bench", "bench");
    std::unique_ptr<child::server_process> now, before;
    now = std::make_unique<child::server_process>(program, scratch / "now-home", "bench", "bench");
    if (now->port() == 0) {
        std::fprintf(report, "the server program %s did not start: %s\n", program.c_str(),
                     now->log_tail().c_str());
        return;
    }
    if (with_before) {
        before = std::make_unique<child::server_process>(before_program, scratch / "before-home",
                                                         "bench", "bench");
        if (before->port() == 0) {
            std::fprintf(report, "the before program %s did not start: %s\n",
                         before_program.c_str(), before->log_tail().c_str());
            before.reset();
        }
    }
    std::vector<const child::server_process*> servers = {now.get()};
    if (before) servers.push_back(before.get());
    std::vector<figures> seen(kinds.size());
    // A warm-up answer of each kind from each server (its first pages and caches).
    for (large_answer once : kinds) {
        once.answers = 1;
        (void)one_run(servers, token, once);
    }
    for (int run = 0; run < runs; ++run) {
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            const std::vector<double> cpu = one_run(servers, token, kinds[k]);
            seen[k].reference.push_back(cpu[0]);
            seen[k].now.push_back(cpu[1]);
            if (before) seen[k].before.push_back(cpu[2]);
        }
    }
    std::fprintf(report, "%-52s %10s %10s %8s %10s\n", "", "server s", "reference", "ratio",
                 "vs before");
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        const figures& f = seen[k];
        const double reference = checked_median(f.reference), current = checked_median(f.now);
        const bool failed = reference <= 0 || current <= 0;
        std::fprintf(report, "%-52s %10.3f %10.3f %7.2fx%s\n", kinds[k].name, current, reference,
                     failed ? 0.0 : current / reference,
                     failed ? "  (an answer or the reference failed)" : "");
        if (!before) continue;
        const double earlier = checked_median(f.before);
        const bool earlier_failed = earlier <= 0;
        // The runs' own ratios, each of answers asked in turn: the machine's load of the
        // moment weighs on both sides of each.
        std::vector<double> ratios;
        for (std::size_t run = 0; !failed && !earlier_failed && run < f.now.size(); ++run)
            ratios.push_back(f.now[run] / f.before[run]);
        const double change = ratios.empty() ? 0.0 : median(ratios);
        std::fprintf(
            report, "%-52s %10.3f %10.3f %7.2fx %9.2fx (target at most %.2fx: %s)\n",
            "  the main before", earlier, reference, earlier_failed ? 0.0 : earlier / reference,
            change, target_before_ratio,
            !failed && !earlier_failed && change <= target_before_ratio ? "met" : "not met");
    }
    if (!with_before)
        std::fprintf(report,
                     "the main before: skipped (no program at \"%s\"; give "
                     "--before-server PATH)\n",
                     before_program.c_str());
    std::fprintf(report, "(now: %s%s%s)\n", program.c_str(), before ? "; before: " : "",
                 before ? before_program.c_str() : "");
    std::fflush(report);
}

}  // namespace bench::answer_cost
