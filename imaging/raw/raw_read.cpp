// Choosing between the embedded thumbnail and the levelled half-size decode.
#include "imaging/raw/raw_read.h"

#include "foundation/path.h"
#include "imaging/cr2/cr2_thumbnail.h"
#include "imaging/image_names.h"
#include "imaging/orientation.h"
#include "imaging/raw/raw_auto_levels.h"
#include "imaging/raw/raw_decoder.h"
#include "imaging/raw/raw_workers.h"
#include "imaging/resample.h"

namespace pix {

namespace {

// Thumbnails of at most 160 pixels of CR2 files come from the small JPEG in
// the file's second directory, enlarged to the wanted height when well below
// it. False, with the result empty, when that gives no image.
bool read_cr2_short_cut(const std::string& path, read_image_options& options) {
    bitmap& image = options.result;
    image.release();  // judged by the bitmap: no earlier image may pass for the thumbnail
    read_cr2_thumbnail(path, options);
    const int size = options.size;
    if (!image.empty() && image.height() < size - 6) {
        const float scale = static_cast<float>(size) / static_cast<float>(image.height());
        const int width = static_cast<int>(static_cast<float>(image.width()) * scale);
        bitmap larger;
        if (larger.layout(image.type(), width, size)) {
            resample_bilinear(image, 0, 0, image.width(), image.height(), larger, 0, 0, width,
                              size);
        }
        image = std::move(larger);
    }
    return !image.empty();
}

}  // namespace

bool raw_read_image(const std::string& path, read_image_options& options) {
    if (options.size >= 1 && options.size <= 160 && osb::has_extension(path, ".cr2") &&
        read_cr2_short_cut(path, options))
        return true;
    // A run that gives nothing is made once more, on a new decoder, where LibRaw runs in this
    // process; a worker's answer is the file's answer, so a request asks a worker once.
    const int runs = raw_decoding_place() == raw_decoding::in_workers ? 1 : 2;
    for (int run = 0; run < runs; ++run) {
        options.result.release();
        raw_decoder decoder;
        decoder.take_request(options);
        decoder.orientation = &options.orientation;
        decoder.temperature = &options.temperature;
        // A run that fails leaves the result empty, which is what is asked below.
        if (options.fast == 1) {
            (void)decoder.extract_thumbnail(path);
        } else {
            (void)decoder.decode_half_size(path);
            apply_raw_auto_levels(options.result);
            if (options.apply_orientation && options.orientation != 1 && !options.result.empty()) {
                bitmap turned;
                if (apply_orientation(options.result, turned, options.orientation))
                    options.result = std::move(turned);
                else
                    options.result.release();
            }
        }
        if (!options.result.empty()) return true;
    }
    return false;
}

bool raw_read_image_info(const std::string& path, image_info& info) {
    set_image_names(path, info);
    raw_decoder decoder;
    decoder.info = &info;
    decoder.temperature = &info.temperature;
    return decoder.identify(path);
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
