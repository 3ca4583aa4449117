#include "server/source/image_answer.h"

#include <cstdint>

#include "imaging/convert.h"
#include "imaging/image_file.h"
#include "imaging/jpeg/jpeg_encode.h"
#include "imaging/resample.h"
#include "server/source/desktop_data_source.h"

namespace osb {
namespace {

// A fast read may give a small embedded preview; a large request then needs the real decode.
constexpr int large_request = 512;
constexpr int small_preview_width = 768;

// The photo read for `size`; empty when the read fails or no codec claims the file.
pix::bitmap read_for_size(const pix::photo_file& file, int size) {
    pix::read_image_options options;
    options.fast = 1;
    options.size = size;
    options.wanted_pixel_type = pix::pixel_rgb8;
    const bool read = pix::read_image(file, options, false);
    if (size > large_request && (!read || options.result.width() < small_preview_width)) {
        pix::read_image_options full;
        full.fast = 0;
        full.size = size;
        full.wanted_pixel_type = pix::pixel_rgb8;
        if (!pix::read_image(file, full, false)) return {};
        return std::move(full.result);
    }
    if (!read) return {};
    return std::move(options.result);
}

}  // namespace

void make_jpeg_answer(int size, const std::string& path, pix::data& answer) {
    if (size < 1) return;
    // The kind is decided once for both reads.
    const pix::photo_file file = pix::name_photo_file(path);
    pix::bitmap rgb;
    if (!pix::convert_bitmap(read_for_size(file, size), pix::pixel_rgb8, rgb)) return;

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

void desktop_data_source::thumbnail_image(const std::string& path, pix::data& answer) {
    make_jpeg_answer(thumbnail_size, path, answer);
}

void desktop_data_source::fullscreen_image(const std::string& path, pix::data& answer) {
    make_jpeg_answer(fullscreen_size, path, answer);
}

void desktop_data_source::fullresolution_image(const std::string& path, pix::data& answer) {
    make_jpeg_answer(fullscreen_size, path, answer);
}

void desktop_data_source::resized_image(int size, const std::string& path, pix::data& answer) {
    make_jpeg_answer(size, path, answer);
}

}  // namespace osb
