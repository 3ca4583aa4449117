// Choosing between the embedded thumbnail and the levelled half-size decode.
#include "imaging/raw/raw_read.h"

#include "imaging/image_names.h"
#include "imaging/orientation.h"
#include "imaging/raw/raw_auto_levels.h"
#include "imaging/raw/raw_decoder.h"

namespace pix {

bool raw_read_image(const std::string& path, read_image_options& options) {
    if (options.fast == 1) return raw_read_thumbnail(path, options);

    unsigned orientation = 1;
    if (!raw_decode_half_size(path, options.result, orientation)) return false;
    apply_raw_auto_levels(options.result);
    options.orientation = orientation;
    if (options.apply_orientation && orientation != 1) {
        bitmap turned;
        if (!apply_orientation(options.result, turned, orientation)) {
            options.result.release();
            return false;
        }
        options.result = std::move(turned);
    }
    return true;
}

bool raw_read_image_info(const std::string& path, image_info& info) {
    set_image_names(path, info);
    const auto id = raw_identify(path);
    if (!id) return false;
    info.orientation = id->orientation;
    info.width = id->camera.width;
    info.height = id->camera.height;
    if (info.width > info.height && id->orientation >= 5 && id->orientation <= 8) {
        std::swap(info.width, info.height);
    }
    return true;
}

bool raw_read_orientation(const std::string& path, unsigned& orientation) {
    const auto id = raw_identify(path);
    if (!id) return false;
    orientation = id->orientation;
    return true;
}

bool raw_write_orientation() {
    return false;
}

}  // namespace pix
