/*
 * Converts between a tag list's 31 develop properties in the XMP group and a develop_settings
 * value, matching each property to its member by position. keys_in_order gives the key at each
 * index, develop_index names the fixed positions, and for_each_value walks indexes 7 to 28
 * alongside a list of member pointers. read_develop_settings fetches all texts through
 * get_develop_keys and parses them; write_develop_settings formats the members and sets one tag
 * per index. The key array, the enum and the member list must keep the same order, or values land
 * on the wrong properties.
 */
#include "metadata/develop_xmp.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

#include "foundation/text.h"
#include "metadata/key_constants.h"
#include "metadata/tag_setters.h"

namespace meta {

namespace {

namespace xk = keys::xmp;
constexpr std::string_view xmp_group = keys::group::xmp;

// Positions in the key list.
enum develop_index : std::size_t {
    version,
    develop_raw,
    crop_angle,
    crop_top,
    crop_left,
    crop_width,
    crop_height,
    first_value,  // Temperature; the plain numeric members run from here to sharpness
    // Pinned to 28 so that the 22 members of for_each_value, counted from 7, end here; the
    // static_asserts below check this anchor and Style.
    sharpness = 28,
    colour_noise_reduction,
    style,
};

constexpr std::array<std::string_view, develop_key_count> keys_in_order = {
    xk::zenta_version,
    xk::zenta_develop_raw,
    xk::zenta_crop_angle,
    xk::zenta_crop_top,
    xk::zenta_crop_left,
    xk::zenta_crop_width,
    xk::zenta_crop_height,
    xk::zenta_temperature,
    xk::zenta_tint,
    xk::zenta_contrast,
    xk::zenta_exposure,
    xk::zenta_shadows,
    xk::zenta_highlights,
    xk::zenta_saturation,
    xk::zenta_red_hue_angle,
    xk::zenta_red_saturation,
    xk::zenta_green_hue_angle,
    xk::zenta_green_saturation,
    xk::zenta_blue_hue_angle,
    xk::zenta_blue_saturation,
    xk::zenta_cyan_hue_angle,
    xk::zenta_cyan_saturation,
    xk::zenta_magenta_hue_angle,
    xk::zenta_magenta_saturation,
    xk::zenta_yellow_hue_angle,
    xk::zenta_yellow_saturation,
    xk::zenta_vignette_amount,
    xk::zenta_vignette_midpoint,
    xk::zenta_sharpness,
    xk::zenta_color_noise_reduction,
    xk::zenta_style,
};
static_assert(keys_in_order[sharpness] == xk::zenta_sharpness);
static_assert(keys_in_order[style] == xk::zenta_style);

// The members carried by the keys from Temperature to sharpness, in key order.
template <class Settings, class Visit>
void for_each_value(Settings& s, Visit visit) {
    // Every pointer has one type, since they form one initializer list, and the callers' lambdas
    // take them as double; the 22 members get indexes 7 through 28.
    std::size_t i = first_value;
    for (auto* member : {&s.hsl.temperature,
                         &s.hsl.tint,
                         &s.rgb.contrast,
                         &s.rgb.gamma,
                         &s.rgb.shadows,
                         &s.rgb.highlights,
                         &s.hsl.all_hsl.saturation,
                         &s.hsl.red_hsl.centre,
                         &s.hsl.red_hsl.saturation,
                         &s.hsl.green_hsl.centre,
                         &s.hsl.green_hsl.saturation,
                         &s.hsl.blue_hsl.centre,
                         &s.hsl.blue_hsl.saturation,
                         &s.hsl.cyan_hsl.centre,
                         &s.hsl.cyan_hsl.saturation,
                         &s.hsl.magenta_hsl.centre,
                         &s.hsl.magenta_hsl.saturation,
                         &s.hsl.yellow_hsl.centre,
                         &s.hsl.yellow_hsl.saturation,
                         &s.hsl.vignetting_filter.amount,
                         &s.hsl.vignetting_filter.midpoint,
                         &s.hsl.unsharp_mask.amount})
        visit(i++, *member);
}

// The text as a decimal number rounded to single precision: blanks around it
// allowed, nothing else; no value for any other text or one that is not a
// finite single-precision number.
std::optional<float> single_number(std::string_view text) {
    // Blanks are trimmed at both ends, so "  1.5\n" reads as 1.5.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    // from_chars takes no leading plus, so one is dropped: "+2" reads as 2, while "+-2" keeps its
    // plus and fails.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
    double value = 0.0;
    const auto got = std::from_chars(text.data(), text.data() + text.size(), value,
                                     std::chars_format::fixed | std::chars_format::scientific);
    // The whole text must be consumed: "1.5x" stops before the x and gives no value.
    if (got.ec != std::errc{} || got.ptr != text.data() + text.size() || text.empty()) return {};
    // Values beyond single precision's range, such as 1e39, give no value rather than an infinity
    // after the cast.
    if (!std::isfinite(value) || std::fabs(value) > FLT_MAX) return {};
    return static_cast<float>(value);
}

// member := the text's number, when the text is not empty and is one.
template <class Member>
void set_from(const std::string& text, Member& member) {
    // An empty text is a missing property, so the member keeps its value.
    if (text.empty()) return;
    if (const std::optional<float> v = single_number(text)) member = static_cast<Member>(*v);
}

}  // namespace

const std::array<std::string_view, develop_key_count>& develop_keys() {
    return keys_in_order;
}

void get_develop_keys(const tag_list& tags, develop_texts& texts) {
    for (std::size_t i = 0; i < develop_key_count; ++i)
        find_tag_display(tags, xmp_group, keys_in_order[i], texts[i]);
}

void read_develop_settings(const tag_list& tags, pix::develop_settings& s) {
    // The texts start empty and get_develop_keys fills only the properties the list holds, so a
    // missing one reads as empty.
    develop_texts texts;
    get_develop_keys(tags, texts);
    pix::reset_develop_settings(s);
    // A text that osb::string_to_int reads as nonzero turns develop_raw on.
    if (!texts[develop_raw].empty()) s.develop_raw = osb::string_to_int(texts[develop_raw]) != 0;
    set_from(texts[crop_angle], s.crop_angle);
    if (!texts[crop_width].empty()) {
        // All four together: a missing one of the other three is 0.
        s.crop_left = s.crop_top = s.crop_height = 0.0;
        // If CropWidth is not a number, crop_width keeps its reset value while the other three are
        // still zeroed.
        set_from(texts[crop_width], s.crop_width);
        set_from(texts[crop_left], s.crop_left);
        set_from(texts[crop_top], s.crop_top);
        set_from(texts[crop_height], s.crop_height);
    }
    for_each_value(s, [&](std::size_t i, double& member) { set_from(texts[i], member); });
    // Style is copied as text, unchecked.
    if (!texts[style].empty()) s.style = texts[style];
}

void write_develop_settings(const pix::develop_settings& s, tag_list& tags) {
    const auto set = [&](std::size_t i, const std::string& text) {
        // set_tag is always true.
        (void)set_tag(tags, xmp_group, keys_in_order[i], text);
    };
    set(version, "1.0");
    set(develop_raw, osb::int_to_string(s.develop_raw ? 1 : 0, 1));
    set(crop_angle, osb::float_to_string(s.crop_angle, 4));
    set(crop_top, osb::double_to_string(s.crop_top, 4));
    set(crop_left, osb::double_to_string(s.crop_left, 4));
    set(crop_width, osb::double_to_string(s.crop_width, 4));
    set(crop_height, osb::double_to_string(s.crop_height, 4));
    for_each_value(
        s, [&](std::size_t i, const double& member) { set(i, osb::double_to_string(member, 4)); });
    // The style "None" writes no Style tag.
    if (s.style != "None") set(style, s.style);
}

}  // namespace meta
