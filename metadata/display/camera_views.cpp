/*
 * Builds the display texts of a photo's camera settings and Exif summary from its tag list. Each
 * getter looks up a key, mostly in the Exif group and then TIFF or XMP, and either copies the
 * stored value or formats it through get_text with a text maker such as exposure_time_text.
 * get_image_geometry falls back to the image file's header when no width tag exists, and
 * get_exif_summary combines the getters into its outputs. reformat_date_text rewrites a day-first
 * date's separators before reformat_time reads and prints it.
 */
#include "metadata/display/camera_views.h"

#include <cstdint>

#include "foundation/fixed_format.h"
#include "foundation/text.h"
#include "imaging/image_file.h"
#include "metadata/display/camera_text.h"
#include "metadata/display/exif_display.h"
#include "metadata/display/value_text.h"
#include "metadata/key_constants.h"
#include "metadata/tag_keys.h"

namespace meta {
namespace {

namespace g = keys::group;
namespace ke = keys::exif;
namespace kt = keys::tiff;

constexpr std::string_view artist_key = "Artist";
constexpr std::string_view software_key = "Software";

// The tag's value through make_text; a mixed value is copied as it stands. False, out
// untouched, when the tag is missing or make_text cannot read the value.
template <typename F>
bool get_text(const tag_list& tags, std::string_view key, std::string& out, F make_text)
{
    // Only the Exif group is searched.
    const tag* t = find_tag(tags, g::exif, key);
    if (!t)
        return false;
    // A value is_mixed_value accepts is copied as stored, without make_text.
    if (is_mixed_value(t->value)) {
        out = t->value;
        return true;
    }
    std::optional<std::string> text = make_text(t->value);
    if (!text)
        return false;
    out = std::move(*text);
    return true;
}

// The stored value, not the display text that find_tag_display gives.
bool raw_value(const tag_list& tags, std::string_view group, std::string_view key,
               std::string& out)
{
    const tag* t = find_tag(tags, group, key);
    if (t)
        out = t->value;
    return t != nullptr;
}

// "1/250" and "10/2500" give "1/250s"; "30/1" gives "30s" and "0/1" gives "0s", since the d == 1
// test comes before the zero test; "25/10" gives "2.50s", "3/10" stays "3/10s", and "7/30000"
// gives "0.0002s".
std::optional<std::string> exposure_time_text(std::string_view value)
{
    int n = 0, d = 0;
    if (!read_rational(value, n, d))
        return std::nullopt;
    const std::int64_t n64 = n, d64 = d;
    if (n64 != 0 && d64 % n64 == 0)
        return "1/" + std::to_string(d64 / n64) + "s";
    if (d64 == 1)
        return std::to_string(n64) + "s";
    if (n64 == 0)
        return std::nullopt;  // no exposure ("0/1000000")
    const float v = static_cast<float>(n) / static_cast<float>(d);
    if (d64 >= 10001)
        return osb::fixed_decimals(v, 4) + "s";
    if (v >= 1)
        return osb::fixed_decimals(v, 2) + "s";
    return std::to_string(n64) + "/" + std::to_string(d64) + "s";
}

// The display value of the first of three (group, key) sources that exists.
void first_display(const tag_list& tags, std::string& out, std::string_view key,
                   std::string_view xmp_key)
{
    // Exif under key, then XMP under xmp_key, then TIFF under key; each lookup runs only when the
    // one before found nothing.
    if (!find_tag_display(tags, g::exif, key, out) && !find_tag_display(tags, g::xmp, xmp_key, out))
        find_tag_display(tags, g::tiff, key, out);
}

// Replaces the separators of a copy of text at the given positions.
std::string with_separators(std::string_view text, std::initializer_list<std::pair<std::size_t, char>> marks)
{
    // The positions must lie inside text; reformat_date_text passes only positions that fit its
    // lengths. "31.12.2020" with {2,'/'} and {5,'/'} becomes "31/12/2020".
    std::string copy(text);
    for (auto [at, c] : marks)
        copy[at] = c;
    return copy;
}

}  // namespace

bool get_make(const tag_list& tags, std::string& out)
{
    return raw_value(tags, g::exif, ke::make, out) || raw_value(tags, g::tiff, kt::make, out);
}

bool get_model(const tag_list& tags, std::string& out)
{
    return raw_value(tags, g::exif, ke::model, out) || raw_value(tags, g::tiff, kt::model, out);
}

bool get_iso_text(const tag_list& tags, std::string& out)
{
    // The stored value gets "ISO" with no space: "100" becomes "ISO100".
    return get_text(tags, ke::iso_speed_ratings, out, [](std::string_view v) {
        return std::optional<std::string>("ISO" + std::string(v));
    });
}

bool get_focal_length_text(const tag_list& tags, std::string& out)
{
    return get_text(tags, ke::focal_length, out, focal_length_text);
}

bool get_f_number_text(const tag_list& tags, std::string& out)
{
    return get_text(tags, ke::f_number, out, f_number_text);
}

bool get_exposure_time_text(const tag_list& tags, std::string& out)
{
    return get_text(tags, ke::exposure_time, out, exposure_time_text);
}

bool get_exposure_bias_text(const tag_list& tags, std::string& out)
{
    // Only a readable rational is formatted, with one decimal; otherwise get_text returns false.
    const bool read = get_text(tags, ke::exposure_bias_value, out, [](std::string_view v) {
        int n = 0, d = 0;
        return read_rational(v, n, d) ? std::optional<std::string>(format_rational(v, 1, ""))
                                      : std::nullopt;
    });
    // Callers get "0.0" to show together with false; get_exif_summary clears it again.
    if (!read)
        out = "0.0";
    return read;
}

bool get_date_time_digitized(const tag_list& tags, std::string& out)
{
    return find_tag_display(tags, g::exif, ke::date_time_digitized, out) != nullptr;
}

bool get_camera_settings(const tag_list& tags, std::string& make, std::string& model,
                         std::string& focal_length, std::string& f_number,
                         std::string& exposure_time, std::string& iso)
{
    // A value the tags lack stays empty, which is what the view shows.
    (void)get_make(tags, make);
    (void)get_model(tags, model);
    (void)get_iso_text(tags, iso);
    (void)get_focal_length_text(tags, focal_length);
    (void)get_f_number_text(tags, f_number);
    // Only the exposure time decides the result; the other five outputs are filled or left as they
    // were regardless.
    return get_exposure_time_text(tags, exposure_time);
}

void get_image_geometry(const tag_list& tags, const std::string& path, std::string& orientation,
                        std::string& width, std::string& height)
{
    // w1 and h1 come from Exif, w2 and h2 from TIFF; header values go into w1 and h1, so the
    // choice below treats them like Exif.
    std::string w1, h1, w2, h2, header_orientation;
    find_tag_display(tags, g::exif, ke::pixel_x_dimension, w1);
    find_tag_display(tags, g::exif, ke::pixel_y_dimension, h1);
    find_tag_display(tags, g::tiff, kt::image_width, w2);
    find_tag_display(tags, g::tiff, kt::image_length, h2);
    if (w1.empty() && w2.empty()) {
        pix::image_info info;  // -1 x -1, orientation 1 when no reader claims the file
        (void)pix::read_image_info(path, info);
        w1 = osb::int_to_string(info.width);
        h1 = osb::int_to_string(info.height);
        header_orientation = osb::int_to_string(static_cast<int>(info.orientation));
    }
    // The TIFF size replaces Exif when Exif has no width or a smaller one: Exif 1600 and TIFF 4000
    // give TIFF's 4000 with TIFF's height.
    if (w1.empty() || (!w2.empty() && osb::string_to_int(w1) < osb::string_to_int(w2))) {
        w1 = w2;
        h1 = h2;
    }
    width = w1;
    height = h1;
    // With no orientation tag, header_orientation is used; it is empty unless the header was read
    // above.
    if (!raw_value(tags, g::exif, ke::orientation, orientation) &&
        !raw_value(tags, g::tiff, kt::orientation, orientation) &&
        !raw_value(tags, g::xmp, keys::xmp::tiff_orientation, orientation))
        orientation = header_orientation;
}

void get_image_orientation(const tag_list& tags, const std::string& path,
                           std::string& orientation)
{
    std::string width, height;
    // Width and height are computed and dropped; the header may still be read when no width tag
    // exists.
    get_image_geometry(tags, path, orientation, width, height);
}

void get_exif_summary(const tag_list& tags, const std::string& path, std::string& dimensions,
                      std::string& exposure, std::string& exposure_bias, std::string& iso,
                      std::string& flash, std::string& exposure_program,
                      std::string& metering_mode, std::string& focal_length,
                      std::string& white_balance, std::string& color_space,
                      std::string& orientation, std::string& date_time_original,
                      std::string& date_time_digitized, std::string& /*unused*/,
                      std::string& make, std::string& model, std::string& artist,
                      std::string& software)
{
    std::string width, height;
    get_image_geometry(tags, path, orientation, width, height);
    // For example "4000 x 3000"; empty sizes give " x ".
    dimensions = width + " x " + height;
    // The raw orientation number is replaced by its text from exif_orientation_text.
    orientation = exif_orientation_text(orientation);

    std::string f_number, exposure_time;
    // A value the tags lack stays empty, which is what the view shows.
    (void)get_f_number_text(tags, f_number);
    (void)get_exposure_time_text(tags, exposure_time);
    // "1/250s at f/2.8", or the exposure time alone, possibly empty, when there is no f-number.
    exposure = f_number.empty() ? exposure_time : exposure_time + " at " + f_number;

    // The " EV" suffix goes only on a read bias; otherwise the "0.0" the getter left is cleared,
    // so the summary shows nothing.
    if (get_exposure_bias_text(tags, exposure_bias))
        exposure_bias += " EV";
    else
        exposure_bias.clear();

    (void)get_iso_text(tags, iso);
    find_tag_display(tags, g::exif, ke::flash, flash);
    find_tag_display(tags, g::exif, ke::exposure_program, exposure_program);
    find_tag_display(tags, g::exif, ke::metering_mode, metering_mode);
    (void)get_focal_length_text(tags, focal_length);
    find_tag_display(tags, g::exif, ke::date_time_original, date_time_original);
    find_tag_display(tags, g::exif, ke::date_time_digitized, date_time_digitized);
    find_tag_display(tags, g::exif, ke::white_balance, white_balance);
    find_tag_display(tags, g::exif, ke::color_space, color_space);
    (void)get_make(tags, make);
    (void)get_model(tags, model);
    first_display(tags, artist, artist_key, keys::xmp::tiff_artist);
    first_display(tags, software, software_key, keys::xmp::tiff_software);
}

// The printf patterns read day first: "31.12.2020 08:05:00" becomes "31/12/2020T08:05:00" and goes
// to reformat_time with the seconds pattern and seconds_layout; 16 bytes drop the seconds, and 10
// bytes are the date alone.
std::string reformat_date_text(std::string_view text, std::string_view date_layout,
                               std::string_view minutes_layout, std::string_view seconds_layout)
{
    switch (text.size()) {
    case 19:
        return reformat_time(
            with_separators(text, {{2, '/'}, {5, '/'}, {10, 'T'}, {13, ':'}, {16, ':'}}),
            "%02d/%02d/%04dT%02d:%02d:%02d", seconds_layout);
    case 16:
        return reformat_time(with_separators(text, {{2, '/'}, {5, '/'}, {10, 'T'}, {13, ':'}}),
                             "%02d/%02d/%04dT%02d:%02d", minutes_layout);
    case 10:
        return reformat_time(with_separators(text, {{2, '/'}, {5, '/'}}), "%02d/%02d/%04d",
                             date_layout);
    default:
        return {};
    }
}

}  // namespace meta
