// Measuring a decoded raw image's levels and developing it with them.
#include "imaging/raw/raw_auto_levels.h"

#include <algorithm>

#include "imaging/develop/development_processor.h"
#include "imaging/histogram.h"

namespace pix {

void set_auto_levels(develop_settings& settings, unsigned low, int high) {
    hsl_filter& hsl = settings.hsl;
    if (low != 0 || high != 255) {
        hsl.levels_enabled = true;
        hsl.levels.in_black = low / 255.0;
        hsl.levels.in_white = high / 255.0;
        // The midpoint sits halfway between the black and white points. For low 20 and high 200
        // they are 0.078 and 0.784, so the midpoint is 0.431.
        hsl.levels.midpoint =
            hsl.levels.in_black + (hsl.levels.in_white - hsl.levels.in_black) * 0.5;
    }
    hsl.enable_saturation_rgbcym = true;
    hsl.all_hsl.saturation = 19.0;
    rgb_filter& rgb = settings.rgb;
    rgb.enable_tone = true;
    // The dark floor wins over the ceiling: low 12 with high 240 gives -0.66, not 0.66.
    if (low > 10)
        rgb.gamma = -0.66;
    else if (high <= 249)
        rgb.gamma = 0.66;
}

void apply_raw_auto_levels(bitmap& image) {
    if (image.empty()) return;
    histogram_set set;
    build_histograms(image, 0, 0, image.width(), image.height(), 0.25f, set);
    // low starts at 255 and high at 0, so the first channel's range replaces them. The result
    // spans the union of the three channel ranges.
    unsigned low = 255;
    int high = 0;
    for (const histogram* h : {&set.red, &set.green, &set.blue}) {
        unsigned channel_low = 0;
        int channel_high = 255;
        find_histogram_range(*h, 0.0001, channel_low, channel_high);
        low = std::min(low, channel_low);
        high = static_cast<int>(
            std::max(static_cast<unsigned>(high), static_cast<unsigned>(channel_high)));
    }

    develop_settings settings;
    set_auto_levels(settings, low, high);

    // Developed in place: each pixel is read before it is written.
    development_processor processor;
    // The image is moved into the processor and moved back at the end. The target is a view of the
    // same pixels, so the output overwrites the source.
    processor.source = std::move(image);
    processor.prepare();
    processor.rgb = settings.rgb;
    processor.hsl = settings.hsl;
    bitmap target = bitmap::view_of(processor.source);
    const rect area{0, 0, processor.source.width(), processor.source.height()};
    processor.run(area, target, area);
    image = std::move(processor.source);
}

}  // namespace pix
