// Value histograms of decoded CR2 data and their text form.
#include "imaging/cr2/cr2_histogram.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "foundation/log.h"
#include "imaging/cr2/cr2_cameras.h"

namespace pix::cr2 {

namespace {

template <class... Args>
void append(std::string& out, const char* format, Args... args) {
    char line[256];
    const int n = std::snprintf(line, sizeof line, format, args...);
    // snprintf answers the length it wanted, so a longer line is cut to the 255 characters stored;
    // a negative answer appends nothing.
    if (n > 0) out.append(line, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - 1));
}

}  // namespace

bool MakeHistogram(const cr2_record& r, unsigned mask, sample_histogram& h) {
    if (!data_matches_size(r)) {
        osb::log(osb::log_level::warning, "imaging", "unknown image type in MakeHistogram()");
        return false;
    }
    const bool sensor = r.data_kind == cr2_sensor16;
    // The histogram is reset only after the size check passes, so a refused record leaves it as it
    // was.
    h = {};
    h.bins.assign(sensor ? 65536 : 256, 0);
    // An empty trimmed area runs neither loop and leaves count at 0.
    const trimmed_area a = trimmed(r);
    const auto w = static_cast<std::int64_t>(r.raw_width);
    long double sum = 0;
    // lowest starts at the largest value so that the first counted value replaces it; both are
    // used only when something was counted.
    std::uint32_t lowest = 0xFFFFFFFF, highest = 0;
    auto count = [&](std::uint32_t v) {
        ++h.bins[v];
        sum += v;
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    };
    for (std::int64_t y = a.top; y < a.bottom; ++y) {
        for (std::int64_t x = a.left; x < a.right; ++x) {
            if (sensor) {
                // Bit index is row parity times 2 plus column parity, from the absolute position,
                // not the trimmed one. Example: y 1, x 0 gives bit 4, sensor_odd_row_even_column.
                const unsigned position = 1u << ((y % 2) * 2 + x % 2);
                if (mask & position) count(r.sensor_samples[static_cast<std::size_t>(y * w + x)]);
            } else {
                // RGB samples are interleaved, three per pixel.
                const auto at = static_cast<std::size_t>((y * w + x) * 3);
                for (unsigned c = 0; c < 3; ++c)
                    if (mask & (1u << c)) count(r.rgb_samples[at + c]);
            }
        }
    }
    for (const std::uint64_t b : h.bins) h.count += b;
    if (h.count > 0) {
        h.minimum = lowest;
        h.maximum = highest;
        // The sum is kept in long double to hold many large values.
        h.mean = static_cast<double>(sum / static_cast<long double>(h.count));
    }
    return true;
}

std::string MakeSimpleHistogram(const cr2_record& r) {
    // Checked before 1 << precision is computed below.
    if (r.precision < 8 || r.precision > 16) {
        osb::logf(osb::log_level::warning, "imaging",
                  "Invalid precision (%d) for MakeSimpleHistogram()", r.precision);
        return {};
    }
    sample_histogram h;
    // An allocation failure, such as for the 65536 bins, gives an empty text.
    try {
        // 0x0F selects all four Bayer positions, or all three RGB channels.
        if (!MakeHistogram(r, 0x0F, h)) return {};
    } catch (const std::bad_alloc&) {
        return {};
    }
    constexpr int bars = 32;
    constexpr int longest = 50;  // characters of the longest bar
    const std::uint32_t range = std::uint32_t{1} << r.precision;
    // Example: precision 12 gives range 4096 and step 128; precision 8 gives step 8.
    const std::uint32_t step = range / bars;
    std::uint64_t totals[bars] = {};
    for (std::size_t v = 0; v < h.bins.size(); ++v)
        totals[std::min<std::size_t>(v / step, bars - 1)] += h.bins[v];
    const std::uint64_t most = *std::max_element(std::begin(totals), std::end(totals));

    std::string out;
    append(out, "Histogram of %s   DateTime=%s\n", r.model.c_str(), r.date_time.c_str());
    append(out, "ISO=%d   ExposureTime=%g s   FNumber=%g   FocalLength=%g mm\n", r.iso_speed,
           r.exposure_time, r.f_number, r.focal_length);
    append(out, "Size=%dx%d   Trim top=%u bottom=%u right=%u left=%u   Precision=%u\n",
           r.raw_width, r.raw_height, r.trim_top, r.trim_bottom, r.trim_right, r.trim_left,
           r.precision);
    append(out, "Count=%llu   Min=%u   Max=%u   Mean=%.1f\n",
           static_cast<unsigned long long>(h.count), h.minimum, h.maximum, h.mean);
    for (int i = 0; i < bars; ++i) {
        // Scales to the largest bar, rounded to nearest: totals 30 with most 100 gives (1500 + 50)
        // / 100 = 15 characters.
        const int length =
            most == 0 ? 0 : static_cast<int>((totals[i] * longest + most / 2) / most);
        const std::string bar(static_cast<std::size_t>(length), '*');
        const std::uint32_t first = static_cast<std::uint32_t>(i) * step;
        append(out, "%5u-%5u %10llu |%s\n", first, first + step - 1,
               static_cast<unsigned long long>(totals[i]), bar.c_str());
    }
    return out;
}

}  // namespace pix::cr2
