// Splitting a row loop over the machine's cores: each band of rows runs on
// its own thread when the work is large enough to pay for the threads. The
// rows must be independent; results do not depend on the number of threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace pix {

// Calls `work(first_row, end_row)` for bands of rows that together cover
// 0..rows-1. `pixels_per_row` sizes the work: below about a quarter million
// pixels in all everything runs on the calling thread.
template <typename Work>
void for_each_row_band(int rows, std::size_t pixels_per_row, Work work) {
    constexpr std::size_t min_pixels_per_band = std::size_t{1} << 17;
    constexpr unsigned max_threads = 16;
    if (rows <= 0) return;
    const std::size_t total = static_cast<std::size_t>(rows) * pixels_per_row;
    unsigned bands = std::min(std::max(std::thread::hardware_concurrency(), 1u), max_threads);
    bands = static_cast<unsigned>(std::min<std::size_t>(
        {bands, total / min_pixels_per_band, static_cast<std::size_t>(rows)}));
    if (bands <= 1) {
        work(0, rows);
        return;
    }
    const int per_band = (rows + static_cast<int>(bands) - 1) / static_cast<int>(bands);
    std::vector<std::jthread> helpers;
    int first = per_band;  // the calling thread takes the first band
    try {
        helpers.reserve(bands - 1);
        for (; first < rows; first += per_band) {
            helpers.emplace_back(work, first, std::min(rows, first + per_band));
        }
    } catch (const std::system_error&) {
        // No more threads: the calling thread does the rest.
        for (; first < rows; first += per_band) work(first, std::min(rows, first + per_band));
    }
    work(0, std::min(rows, per_band));
}

}  // namespace pix
