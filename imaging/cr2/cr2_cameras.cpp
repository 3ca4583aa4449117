// The camera table, the fixed trim borders of known Canon sensors and the measurement of the
// dark borders of other sensor data.
#include "imaging/cr2/cr2_cameras.h"

#include <algorithm>
#include <array>
#include <vector>

namespace pix::cr2 {

namespace {

struct camera_entry {
    std::string_view model;
    camera_size size;
};

constexpr std::array<camera_entry, 16> cameras = {{
    {"Canon PowerShot G2", {2272, 1704}},  {"Canon PowerShot G3", {2272, 1704}},
    {"Canon PowerShot G5", {2592, 1944}},  {"Canon PowerShot G6", {3072, 2304}},
    {"Canon PowerShot S30", {2048, 1536}}, {"Canon PowerShot S40", {2272, 1704}},
    {"Canon PowerShot S45", {2272, 1704}}, {"Canon PowerShot S50", {2592, 1944}},
    {"Canon PowerShot S60", {2592, 1944}}, {"Canon PowerShot S70", {3072, 2304}},
    {"Canon EOS 10D", {3072, 2048}},       {"Canon EOS 1D", {2464, 1648}},
    {"Canon EOS D30", {2160, 1440}},       {"Canon EOS D60", {3072, 2048}},
    {"Canon EOS 300D", {3072, 2048}},      {"Canon EOS 20D", {3504, 2336}},
}};

struct fixed_trim {
    std::int32_t raw_width;
    std::uint16_t top, bottom, right, left;
};

constexpr std::array<fixed_trim, 5> fixed_trims = {{
    {3516, 14, 0, 0, 42},
    {3596, 12, 0, 0, 74},
    {3948, 18, 2, 0, 42},
    {4476, 34, 0, 0, 90},
    {5108, 13, 0, 0, 98},
}};

// How many means at one end of `means` (at most `most`) lie below the middle between the
// darkest mean and the mean of the middle half: the dark border at that end; none when the
// picture is not clearly brighter than the darkest row or column (a gradient is no border).
std::size_t dark_run(const std::vector<double>& means, bool from_end, std::size_t most) {
    const std::size_t n = means.size();
    double middle = 0;
    for (std::size_t i = n / 4; i < n - n / 4; ++i) middle += means[i];
    middle /= static_cast<double>(n - n / 4 - n / 4);
    const double darkest = *std::min_element(means.begin(), means.end());
    // The picture must be clearly brighter than the border: by a quarter of the border's
    // level (which holds the black level), and by 8 at the least.
    if (middle - darkest < std::max(8.0, darkest / 4)) return 0;
    const double cut = (middle + darkest) / 2;
    std::size_t run = 0;
    while (run < most && means[from_end ? n - 1 - run : run] < cut) ++run;
    return run;
}

std::uint16_t border(std::size_t run) {
    return static_cast<std::uint16_t>(std::min<std::size_t>(run, 0xFFFF));
}

void measure_trim(cr2_record& r) {
    const auto w = static_cast<std::size_t>(r.raw_width);
    const auto h = static_cast<std::size_t>(r.raw_height);
    if (w < 8 || h < 8) return;
    const std::vector<std::uint16_t>& s = r.sensor_samples;
    std::vector<double> columns(w, 0.0);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) columns[x] += s[y * w + x];
    for (double& c : columns) c /= static_cast<double>(h);
    const std::size_t left = dark_run(columns, false, w / 4);
    const std::size_t right = dark_run(columns, true, w / 4);
    // Rows are measured across the picture's columns only.
    std::vector<double> rows(h, 0.0);
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = left; x < w - right; ++x) rows[y] += s[y * w + x];
        rows[y] /= static_cast<double>(w - right - left);
    }
    r.trim_left = border(left);
    r.trim_right = border(right);
    r.trim_top = border(dark_run(rows, false, h / 4));
    r.trim_bottom = border(dark_run(rows, true, h / 4));
}

}  // namespace

camera_size find_camera_entry(std::string_view model) {
    for (const camera_entry& c : cameras)
        if (c.model == model) return c.size;
    return {};
}

bool data_matches_size(const cr2_record& r) {
    if (r.raw_width <= 0 || r.raw_height <= 0) return false;
    const std::uint64_t pixels =
        static_cast<std::uint64_t>(r.raw_width) * static_cast<std::uint64_t>(r.raw_height);
    if (r.data_kind == cr2_sensor16) return r.sensor_samples.size() == pixels;
    if (r.data_kind == cr2_rgb8) return r.rgb_samples.size() / 3 == pixels &&
                                        r.rgb_samples.size() % 3 == 0;
    return false;
}

void set_canon_trim(cr2_record& r) {
    r.trim_top = r.trim_bottom = r.trim_right = r.trim_left = 0;
    if (r.data_kind != cr2_sensor16) return;
    if (r.component_count == 2) {
        for (const fixed_trim& t : fixed_trims) {
            if (t.raw_width != r.raw_width) continue;
            r.trim_top = t.top;
            r.trim_bottom = t.bottom;
            r.trim_right = t.right;
            r.trim_left = t.left;
            return;
        }
    }
    if (data_matches_size(r)) measure_trim(r);
}

trimmed_area trimmed(const cr2_record& r) {
    trimmed_area a;
    if (!data_matches_size(r)) return a;
    a.left = r.trim_left;
    a.top = r.trim_top;
    a.right = std::int64_t{r.raw_width} - r.trim_right;
    a.bottom = std::int64_t{r.raw_height} - r.trim_bottom;
    if (a.empty()) a = {};
    return a;
}

}  // namespace pix::cr2
