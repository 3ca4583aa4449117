#include "imaging/export.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "foundation/atomic_write.h"
#include "foundation/log.h"
#include "imaging/codec_table.h"
#include "imaging/convert.h"
#include "imaging/develop/development_processor.h"
#include "imaging/image_file.h"
#include "imaging/rotated_resample.h"

namespace pix {

namespace {

constexpr std::string_view subsystem = "imaging";

// Whether the two paths lead to one file (following links): the same device and inode.
bool same_file(const std::string& a, const std::string& b) {
    struct stat first {
    }, second{};
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// value x side truncated, held to 0 .. side - 1 (an offset) or 1 .. limit (a size).
int crop_offset(double fraction, int side) {
    const float v = static_cast<float>(fraction) * static_cast<float>(side);
    return static_cast<int>(std::clamp(v, 0.0f, static_cast<float>(side - 1)));
}
int crop_size(double fraction, int side, int limit) {
    const float v = static_cast<float>(fraction) * static_cast<float>(side);
    return static_cast<int>(std::clamp(v, 1.0f, static_cast<float>(limit)));
}

// The settings' crop in pixels of a w x h image, held inside it; nothing when
// there is no crop (a zero area, or a value that is not finite).
bool crop_rectangle(const develop_settings& s, int w, int h, rect& out) {
    for (double v :
         {s.crop_left, s.crop_top, s.crop_width, s.crop_height, static_cast<double>(s.crop_angle)})
        if (!std::isfinite(v)) return false;
    if (s.crop_width * s.crop_height == 0.0) return false;
    out.x = crop_offset(s.crop_left, w);
    out.y = crop_offset(s.crop_top, h);
    out.width = crop_size(s.crop_width, w, w - out.x);
    out.height = crop_size(s.crop_height, h, h - out.y);
    return true;
}

bool writable_format(const std::string& path) {
    const codec* c = find_codec(path);
    return c != nullptr && c->write != nullptr;
}

}  // namespace

void apply_develop_filters(const develop_settings& settings, bitmap& image, double temperature) {
    if (image.empty()) return;
    // Developed in place: each pixel is read before it is written.
    development_processor processor;
    processor.source_temperature = temperature;
    processor.source = std::move(image);
    processor.prepare();
    processor.rgb = settings.rgb;
    processor.hsl = settings.hsl;
    processor.hsl.unsharp_mask.radius = 0.5;
    bitmap target = bitmap::view_of(processor.source);
    const rect area{0, 0, processor.source.width(), processor.source.height()};
    processor.run(area, target, area);
    image = std::move(processor.source);
}

bool export_image(const std::string& source, const std::string& destination,
                  const export_options& options, const develop_settings& settings) {
    if (!writable_format(destination)) {
        osb::logf(osb::log_level::warning, subsystem, "Can't export to %s: no image format",
                  destination.c_str());
        return false;
    }
    if (same_file(source, destination)) {
        osb::logf(osb::log_level::warning, subsystem, "Can't export %s over itself (%s)",
                  source.c_str(), destination.c_str());
        return false;
    }
    osb::file_identity before;
    if (!osb::identify_path(destination, before)) {
        osb::logf(osb::log_level::warning, subsystem, "Can't export to %s: not a regular file",
                  destination.c_str());
        return false;
    }

    // 1. The whole image, upright, in the working layout.
    const pixel_type type = options.sixteen_bit ? pixel_rgb16 : pixel_rgb8;
    read_image_options read;
    read.fast = options.fast;
    read.size = 0;
    read.wanted_pixel_type = static_cast<int>(type);
    read.read_icc = true;
    read.apply_orientation = true;
    // A failed read leaves the result empty, which is checked below.
    (void)read_image(source, read, false);
    bitmap image;
    if (read.result.empty() || !convert_bitmap(std::move(read.result), type, image)) {
        osb::logf(osb::log_level::warning, subsystem, "Can't export %s: nothing was read",
                  source.c_str());
        return false;
    }

    // 2. The crop, turned by its angle.
    rect crop;
    if (crop_rectangle(settings, image.width(), image.height(), crop)) {
        bitmap cut;
        if (!cut.layout(type, crop.width, crop.height)) {
            osb::logf(osb::log_level::warning, subsystem, "Can't export %s: no memory for the crop",
                      source.c_str());
            return false;
        }
        resample_rotated(image, crop.x, crop.y, crop.width, crop.height, cut, 0, 0, crop.width,
                         crop.height, settings.crop_angle, false);
        image = std::move(cut);
    }

    // 3. Into the box, developed.
    write_image_options write;
    write.quality = options.quality;
    write.density_unit = options.density_unit;
    write.density = options.density;
    write.compression = 0;
    if (options.embed_icc) {
        write.embed_icc = true;
        write.profile = options.profile;
    }
    resize_to_box(image, write.source, type, options.box_width, options.box_height, options.box);
    if (write.source.empty()) {
        osb::logf(osb::log_level::warning, subsystem, "Can't export %s into a %d x %d box",
                  source.c_str(), options.box_width, options.box_height);
        return false;
    }
    image.release();
    apply_develop_filters(settings, write.source, read.temperature);

    // 4. Written beside the destination, then put in its place.
    const bool written = osb::replace_file_by(
        destination,
        [&](const std::string& new_file) {
            // The codec is the destination's; the new file's name may not say it.
            const codec* c = find_codec(destination);
            return c != nullptr && c->write != nullptr && c->write(new_file, write);
        },
        before);
    if (!written)
        osb::logf(osb::log_level::warning, subsystem, "Can't write the export %s",
                  destination.c_str());
    return written;
}

}  // namespace pix
