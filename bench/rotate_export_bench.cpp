// Speed of the turned-grid resampler and of the export road.
//
// resample_rotated of a generated 6000 x 4000 RGB 8-bit image by 3.5 degrees
// about its centre into an image of the same size, beside libvips's vips_affine
// in the same run: the same matrix, the bilinear interpolator, the same output
// area, written into memory, with the same number of threads (the operation
// cache off, so every run computes). Then the export of a 24-megapixel JPEG
// into a 2048-pixel box with an angled crop and a style (read, crop, fit,
// develop, write). Medians of in-process runs after one warm-up round.
//
//   rotate_export_bench [--runs N]      (7 runs unless told; a release build)
#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_photos.h"
#include "bench/bench_setup.h"
#include "bench/bench_timing.h"
#include "imaging/develop/styles.h"
#include "imaging/export.h"
#include "imaging/rotated_resample.h"

namespace {

using namespace bench;

constexpr int width = 6000;
constexpr int height = 4000;
constexpr float angle = 3.5f;

// One vips_affine of the image held in memory, its result written into memory.
// The matrix maps source to destination (ours maps each destination pixel back
// to the source): a turn by the angle about the centre ((w - 1) / 2, (h - 1) / 2).
bool vips_turn(const pix::bitmap& photo, VipsInterpolate* bilinear, double& ms,
               std::vector<std::uint8_t>& result) {
    const double t = angle * std::numbers::pi / 180.0;
    const double cx = (photo.width() - 1) / 2, cy = (photo.height() - 1) / 2;
    const auto start = clock_type::now();
    VipsImage* in = vips_image_new_from_memory(photo.pixels(), photo.total_bytes(), photo.width(),
                                               photo.height(), 3, VIPS_FORMAT_UCHAR);
    if (in == nullptr) return false;
    VipsArrayInt* area = vips_array_int_newv(4, 0, 0, photo.width(), photo.height());
    VipsImage* out = nullptr;
    const int failed =
        vips_affine(in, &out, std::cos(t), -std::sin(t), std::sin(t), std::cos(t), "interpolate",
                    bilinear, "oarea", area, "idx", -cx, "idy", -cy, "odx", cx, "ody", cy, nullptr);
    std::size_t size = 0;
    void* pixels = failed ? nullptr : vips_image_write_to_memory(out, &size);
    ms = milliseconds_since(start);
    const bool ok = pixels != nullptr && size == photo.total_bytes();
    if (ok) {
        const auto* bytes = static_cast<const std::uint8_t*>(pixels);
        result.assign(bytes, bytes + size);
    }
    g_free(pixels);
    if (out != nullptr) g_object_unref(out);
    vips_area_unref(VIPS_AREA(area));
    g_object_unref(in);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = count_option(argc, argv, "--runs", 7);
    if (VIPS_INIT(argv[0]) != 0) return stop("libvips does not start");
    // The threads our row bands use: the cores, at most 16.
    const int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
    vips_concurrency_set(threads);
    vips_cache_set_max(0);
    VipsInterpolate* bilinear = vips_interpolate_new("bilinear");

    const pix::bitmap photo = make_photo(width, height);
    pix::bitmap turned;
    if (photo.empty() || !turned.layout(pix::pixel_rgb8, width, height))
        return stop("no memory for the images");

    scratch_folder dir("rotate-export-bench");
    const std::string source = (dir.path() / "photo.jpg").string();
    const std::string destination = (dir.path() / "export.jpg").string();
    if (!write_file(source, encode(photo, 90))) return stop("can't write the JPEG");
    pix::develop_settings settings;
    pix::reset_develop_settings(settings);
    pix::set_style_portrait(settings);
    settings.crop_left = 0.1, settings.crop_top = 0.08, settings.crop_width = 0.8,
    settings.crop_height = 0.84, settings.crop_angle = angle;
    pix::export_options options;
    options.box_width = options.box_height = 2048;
    options.quality = 90.0f;

    std::printf(
        "%d x %d RGB 8-bit, turned by %.1f degrees into the same size; %d threads; "
        "%d runs\n\n",
        width, height, static_cast<double>(angle), threads, runs);
    std::vector<double> ours, theirs, exported;
    std::vector<std::uint8_t> vips_result;
    for (int i = 0; i <= runs; ++i) {  // the first round warms up
        auto start = clock_type::now();
        pix::resample_rotated(photo, 0, 0, width, height, turned, 0, 0, width, height, angle, true);
        const double ours_ms = milliseconds_since(start);
        double vips_ms = 0;
        if (!vips_turn(photo, bilinear, vips_ms, vips_result)) return stop("vips_affine failed");
        start = clock_type::now();
        if (!pix::export_image(source, destination, options, settings))
            return stop("the export failed");
        const double export_ms = milliseconds_since(start);
        if (i == 0) continue;
        ours.push_back(ours_ms);
        theirs.push_back(vips_ms);
        exported.push_back(export_ms);
    }
    const double ours_median = median(ours), theirs_median = median(theirs);
    std::printf("resample_rotated                          %8.2f ms median\n", ours_median);
    std::printf("vips_affine (bilinear, into memory)       %8.2f ms median\n", theirs_median);
    std::printf("  ratio to vips_affine                    %8.3fx\n", ours_median / theirs_median);
    // The two results side by side, away from the borders (where ours is white and
    // theirs black): the same turn gives nearly the same samples.
    double difference = 0;
    std::size_t samples = 0;
    for (int y = 200; y < height - 200; ++y)
        for (int x = 300; x < width - 300; ++x)
            for (int c = 0; c < 3; ++c, ++samples)
                difference +=
                    std::abs(turned.row(y)[3 * x + c] -
                             vips_result[(static_cast<std::size_t>(y) * width + x) * 3 + c]);
    std::printf("  mean difference of the samples          %8.3f (of 255)\n",
                difference / static_cast<double>(samples));
    std::printf("export 24 MP JPEG -> 2048 px, crop turned by %.1f, style \"%s\"\n",
                static_cast<double>(angle), settings.style.c_str());
    std::printf("  (read, crop, fit, develop, JPEG write)  %8.2f ms median\n", median(exported));
    g_object_unref(bilinear);
    vips_shutdown();
    return 0;
}
