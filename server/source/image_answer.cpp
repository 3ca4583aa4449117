#include "server/source/image_answer.h"

#include <cstdint>

#include "imaging/convert.h"
#include "imaging/image_file.h"
#include "imaging/jpeg/jpeg_encode.h"
#include "imaging/resample.h"

namespace osb {
namespace {

// A fast read may give a small embedded preview; a large request then needs the real decode.
constexpr int large_request = 512;
constexpr int small_preview_width = 768;

// The photo read for `size`; empty when the read fails or no codec claims the file.
pix::bitmap read_for_size(const std::string& path, int size) {
    pix::read_image_options options;
    options.fast = 1;
    options.size = size;
    options.wanted_pixel_type = pix::pixel_rgb8;
    const bool read = pix::read_image(path, options, false);
    if (size > large_request && (!read || options.result.width() < small_preview_width)) {
        pix::read_image_options full;
        full.fast = 0;
        full.size = size;
        full.wanted_pixel_type = pix::pixel_rgb8;
        if (!pix::read_image(path, full, false)) return {};
        return std::move(full.result);
    }
    if (!read) return {};
    return std::move(options.result);
}

}  // namespace

void make_jpeg_answer(int size, const std::string& path, pix::data& answer) {
    if (size < 1) return;
    pix::bitmap rgb;
    if (!pix::convert_bitmap(read_for_size(path, size), pix::pixel_rgb8, rgb)) return;

    // Only the height decides: a result more than twice as tall as the size is scaled to it.
    if (static_cast<std::int64_t>(rgb.height()) > 2 * static_cast<std::int64_t>(size)) {
        const float factor = static_cast<float>(rgb.height()) / static_cast<float>(size);
        const int width = static_cast<int>(static_cast<float>(rgb.width()) / factor);
        pix::bitmap scaled;
        if (width < 1 || !scaled.layout(pix::pixel_rgb8, width, size)) return;
        pix::resample_bilinear(rgb, 0, 0, rgb.width(), rgb.height(), scaled, 0, 0, width, size);
        rgb = std::move(scaled);
    }

    pix::write_image_options options;
    options.quality = 80.0f;
    options.density_unit = 1;
    options.density = 72;
    if (!pix::encode_jpeg_memory(rgb, options, answer))
        answer.release();  // no image, as for a failed read
}

}  // namespace osb
