// Raw jobs one after another through the raw workers, for raw_bench: 1,000 thumbnails of the
// large DNG (size 128), as thumbnails per second, the median and the tenth-slowest, and a fresh
// listing's facts of 200 small DNGs never asked before; each workers' bound of jobs is crossed
// many times on the way, so a job that waits for a new worker's start shows in the slowest.
// Beside them, the same thumbnails through one worker for all, alone and with a worker process
// started and ended by another thread as often as the bound starts one: what the starts
// themselves cost the jobs running meanwhile, apart from the pool's handing over.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_timing.h"
#include "imaging/image_file.h"
#include "imaging/raw/dng_fixtures.h"
#include "imaging/raw/raw_read.h"
#include "imaging/raw/raw_worker_process.h"
#include "imaging/raw/raw_workers.h"

namespace bench::raw_job_rows {

constexpr int thumbnails = 1000;
constexpr int listed = 200;

struct figures {
    double per_second = 0;
    double median_ms = 0;
    double tenth_slowest_ms = 0;
    double listing_ms = 0;
};

// Starts a worker process on its own thread each time it is asked, and ends the one it started
// before, as the pool's watch starts a spare and ends a spent worker; none is given a job.
class starts_beside {
  public:
    explicit starts_beside(std::string program)
        : program_(std::move(program)), thread_([this] { run(); }) {}
    starts_beside(const starts_beside&) = delete;
    starts_beside& operator=(const starts_beside&) = delete;
    ~starts_beside() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        asked_.notify_one();
        thread_.join();
    }
    void ask() {
        {
            std::lock_guard lock(mutex_);
            ++wanted_;
        }
        asked_.notify_one();
    }

  private:
    void run() {
        const pix::raw_job_bounds bounds;
        std::unique_ptr<pix::raw_worker_process> last;
        std::unique_lock lock(mutex_);
        for (;;) {
            asked_.wait(lock, [this] { return stop_ || wanted_ > 0; });
            if (stop_) break;
            --wanted_;
            lock.unlock();
            auto next = pix::raw_worker_process::start(program_, bounds.rest_ms,
                                                       bounds.most_answer_bytes);
            if (next) (void)next->await_greeting(-1, std::chrono::seconds(15));
            last = std::move(next);  // the one before ends here
            lock.lock();
        }
    }

    const std::string program_;
    std::mutex mutex_;
    std::condition_variable asked_;
    unsigned wanted_ = 0;
    bool stop_ = false;
    std::thread thread_;  // last: it starts once the rest is there
};

// The thumbnails alone: per second, the median and the tenth-slowest into `out`; `beside`
// (when given) is asked at every bound of jobs crossed. False when a job failed.
inline bool thumbnail_run(const std::string& large, figures& out, starts_beside* beside) {
    const auto thumbnail = [&large] {
        pix::read_image_options options;
        options.fast = 1;
        options.size = 128;
        options.wanted_pixel_type = pix::pixel_rgb8;
        (void)pix::raw_read_image(large, options);
        return !options.result.empty();
    };
    // Untimed: the first job after the bounds changed starts the workers of the new bounds.
    if (!thumbnail()) return false;
    const unsigned bound = pix::raw_job_bounds{}.jobs_per_worker;
    std::vector<double> each;
    each.reserve(thumbnails);
    const auto start = clock_type::now();
    for (int i = 0; i < thumbnails; ++i) {
        if (beside && i % bound == 1) beside->ask();  // as the pool asks for its spare
        const auto one = clock_type::now();
        const bool done = thumbnail();
        each.push_back(milliseconds_since(one));
        if (!done) return false;
    }
    out.per_second = thumbnails * 1000.0 / milliseconds_since(start);
    out.median_ms = median(each);
    std::sort(each.begin(), each.end(), std::greater<>());
    out.tenth_slowest_ms = each[9];
    return true;
}

// One round: the thumbnails, then the listing of new files; then the thumbnails through one
// worker for all, alone (`alone`) and beside the starts of `beside_program` (`beside`). False
// when a job failed.
inline bool one_round(const pix::test::temp_folder& folder, const std::string& large, int round,
                      const std::string& beside_program, figures& out, figures& alone,
                      figures& beside) {
    if (!thumbnail_run(large, out, nullptr)) return false;
    const std::vector<std::uint8_t> small = pix::test::make_dng({});
    std::vector<std::string> paths;
    for (int f = 0; f < listed; ++f)
        paths.push_back(folder.write(
            "listed-" + std::to_string(round) + "-" + std::to_string(f) + ".dng", small));
    const auto listing = clock_type::now();
    for (const std::string& path : paths) {
        pix::image_info info;
        if (!pix::raw_read_image_info(path, info) || info.width <= 0) return false;
    }
    out.listing_ms = milliseconds_since(listing);

    pix::raw_job_bounds one_for_all;
    one_for_all.jobs_per_worker = ~0u;
    const pix::raw_job_bounds before = pix::set_raw_job_bounds(one_for_all);
    bool ok = thumbnail_run(large, alone, nullptr);
    if (ok) {
        starts_beside starts(beside_program);
        ok = thumbnail_run(large, beside, &starts);
    }
    (void)pix::set_raw_job_bounds(before);
    return ok;
}

// Prints the rows (medians of `runs` rounds after one that warms up); false when a job failed.
inline bool report(const pix::test::temp_folder& folder, const std::string& large, int runs) {
    const pix::raw_decoding before = pix::set_raw_decoding(pix::raw_decoding::in_workers);
    const std::string program = pix::raw_worker_beside(
        std::filesystem::canonical("/proc/self/exe").string());
    std::vector<double> per_second, medians, tenth, listings;
    std::vector<double> alone_medians, alone_tenth, beside_medians, beside_tenth;
    bool ok = true;
    for (int round = 0; ok && round <= runs; ++round) {
        figures f, alone, beside;
        ok = one_round(folder, large, round, program, f, alone, beside);
        if (round == 0) continue;
        per_second.push_back(f.per_second);
        medians.push_back(f.median_ms);
        tenth.push_back(f.tenth_slowest_ms);
        listings.push_back(f.listing_ms);
        alone_medians.push_back(alone.median_ms);
        alone_tenth.push_back(alone.tenth_slowest_ms);
        beside_medians.push_back(beside.median_ms);
        beside_tenth.push_back(beside.tenth_slowest_ms);
    }
    (void)pix::set_raw_decoding(before);
    if (!ok) {
        std::printf("raw jobs one after another: a job failed\n");
        return false;
    }
    std::printf("\nraw jobs one after another through the workers (%d runs)\n", runs);
    std::printf("%d thumbnails, size 128                %8.1f per second\n", thumbnails,
                median(per_second));
    std::printf("  each: median %.3f ms, tenth-slowest %.3f ms\n", median(medians),
                median(tenth));
    std::printf("fresh listing of %d small DNGs          %8.1f ms\n", listed, median(listings));
    const unsigned bound = pix::raw_job_bounds{}.jobs_per_worker;
    std::printf("the thumbnails through one worker for all\n");
    std::printf("  alone: median %.3f ms, tenth-slowest %.3f ms\n", median(alone_medians),
                median(alone_tenth));
    std::printf("  a worker started and ended beside them every %u jobs: median %.3f ms, "
                "tenth-slowest %.3f ms\n",
                bound, median(beside_medians), median(beside_tenth));
    return true;
}

}  // namespace bench::raw_job_rows
