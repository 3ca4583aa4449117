// Raw jobs one after another through the raw workers, for raw_bench: 1,000 thumbnails of the
// large DNG (size 128), as thumbnails per second, the median and the tenth-slowest, and a fresh
// listing's facts of 200 small DNGs never asked before; each workers' bound of jobs is crossed
// many times on the way, so a job that waits for a new worker's start shows in the slowest.
#pragma once

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "imaging/image_file.h"
#include "imaging/raw/dng_fixtures.h"
#include "imaging/raw/raw_read.h"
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

// One round: the thumbnails, then the listing of new files; false when a job failed.
inline bool one_round(const pix::test::temp_folder& folder, const std::string& large, int round,
                      figures& out) {
    std::vector<double> each;
    each.reserve(thumbnails);
    const auto start = clock_type::now();
    for (int i = 0; i < thumbnails; ++i) {
        const auto one = clock_type::now();
        pix::read_image_options options;
        options.fast = 1;
        options.size = 128;
        options.wanted_pixel_type = pix::pixel_rgb8;
        (void)pix::raw_read_image(large, options);
        each.push_back(milliseconds_since(one));
        if (options.result.empty()) return false;
    }
    out.per_second = thumbnails * 1000.0 / milliseconds_since(start);
    out.median_ms = median(each);
    std::sort(each.begin(), each.end(), std::greater<>());
    out.tenth_slowest_ms = each[9];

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
    return true;
}

// Prints the rows (medians of `runs` rounds after one that warms up); false when a job failed.
inline bool report(const pix::test::temp_folder& folder, const std::string& large, int runs) {
    const pix::raw_decoding before = pix::set_raw_decoding(pix::raw_decoding::in_workers);
    std::vector<double> per_second, medians, tenth, listings;
    bool ok = true;
    for (int round = 0; ok && round <= runs; ++round) {
        figures f;
        ok = one_round(folder, large, round, f);
        if (round == 0) continue;
        per_second.push_back(f.per_second);
        medians.push_back(f.median_ms);
        tenth.push_back(f.tenth_slowest_ms);
        listings.push_back(f.listing_ms);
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
    return true;
}

}  // namespace bench::raw_job_rows
