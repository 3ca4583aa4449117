// Resetting, comparing and transferring develop settings.
#include "imaging/develop/develop_settings.h"

namespace pix {

// Only the crop, style, HSL and RGB values are reset; develop_raw and any other member keep their
// values.
void reset_develop_settings(develop_settings& s) {
    s.crop_angle = 0.0f;
    s.crop_left = s.crop_top = s.crop_width = s.crop_height = 0.0;
    s.style = "none";
    s.hsl.reset();
    s.rgb.reset();
}

// style is not compared, so settings that differ only in style count as equal.
bool develop_settings::equals(const develop_settings& a, const develop_settings& b) {
    if (a.develop_raw != b.develop_raw || a.crop_angle != b.crop_angle) return false;
    if (&a != &b && (a.crop_left != b.crop_left || a.crop_top != b.crop_top ||
                     a.crop_width != b.crop_width || a.crop_height != b.crop_height)) {
        return false;
    }
    return rgb_filter::equals(a.rgb, b.rgb) && hsl_filter::equals(a.hsl, b.hsl);
}

bool develop_settings::is_modified(const develop_settings& s) {
    // The reference holds the defaults; develop_raw keeps its default-constructed value, since
    // reset_develop_settings leaves it alone.
    develop_settings reference;
    reset_develop_settings(reference);
    return !equals(s, reference);
}

void transfer_first_adjustment(develop_settings& destination, const develop_settings& source,
                               double value) {
    // style is copied even when every adjustment in the source is zero.
    destination.style = source.style;
    // If the source's field is non-zero, the same field of the destination gets `value`. For
    // example, with a contrast of 0 and a gamma of 0.3 in the source, only destination.gamma
    // changes.
    const auto pick = [&](auto get) -> bool {
        if (get(source) == 0.0) return false;
        get(destination) = value;
        return true;
    };
    // Written out in order; the first non-zero one wins.
    if (pick([](auto& s) -> auto& { return s.rgb.contrast; })) return;
    if (pick([](auto& s) -> auto& { return s.rgb.gamma; })) return;
    if (pick([](auto& s) -> auto& { return s.rgb.highlights; })) return;
    if (pick([](auto& s) -> auto& { return s.rgb.shadows; })) return;
    if (pick([](auto& s) -> auto& { return s.hsl.all_hsl.saturation; })) return;
    if (pick([](auto& s) -> auto& { return s.hsl.red_hsl.saturation; })) return;
    if (pick([](auto& s) -> auto& { return s.hsl.green_hsl.saturation; })) return;
    if (pick([](auto& s) -> auto& { return s.hsl.blue_hsl.saturation; })) return;
    if (pick([](auto& s) -> auto& { return s.hsl.yellow_hsl.saturation; })) return;
    if (pick([](auto& s) -> auto& { return s.hsl.cyan_hsl.saturation; })) return;
    if (pick([](auto& s) -> auto& { return s.hsl.magenta_hsl.saturation; })) return;
    if (pick([](auto& s) -> auto& { return s.hsl.vignetting_filter.amount; })) return;
    if (pick([](auto& s) -> auto& { return s.hsl.vignetting_filter.midpoint; })) return;
    // A sharpening or softening amount also brings a radius of 0.5, so the effect is not set
    // without a radius.
    if (pick([](auto& s) -> auto& { return s.hsl.unsharp_mask.amount; })) {
        destination.hsl.unsharp_mask.radius = 0.5;
        return;
    }
    if (pick([](auto& s) -> auto& { return s.hsl.soften.amount; })) {
        destination.hsl.soften.radius = 0.5;
        return;
    }
    if (pick([](auto& s) -> auto& { return s.hsl.tint; })) return;
    // The last candidate's result is not needed; when every field is zero, only style has been
    // copied.
    pick([](auto& s) -> auto& { return s.hsl.temperature; });
}

}  // namespace pix
