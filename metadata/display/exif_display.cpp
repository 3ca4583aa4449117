/*
 * Turns a stored Exif value text into its display text. format_exif_value tries, in order, the
 * enumeration tables in table_rules, the decimal rules in rational_rules, and a few keys with
 * their own forms (ISO, focal length, f-number, exposure time, dates); a key that reaches none of
 * these shows its value unchanged. The orientation, compression and resolution unit tables are
 * also handed out through spans, so the TIFF formatter reads the same entries.
 */
#include "metadata/display/exif_display.h"

#include <cstdint>

#include "metadata/display/camera_text.h"
#include "metadata/display/enum_text.h"
#include "metadata/display/value_text.h"
#include "metadata/key_constants.h"
#include "metadata/tag_keys.h"

namespace meta {
namespace {

namespace k = keys::exif;

// Each table's values are decimal texts matched exactly by lookup_enum_text, so a stored "03" or "
// 3" finds no entry and shows as stored.
constexpr enum_text exposure_mode[] = {{"0", "Auto"}, {"1", "Manual"}, {"2", "Auto bracket"}};

constexpr enum_text metering_mode[] = {
    {"0", "Unknown"}, {"1", "Average"}, {"2", "Center-weighted average"},
    {"3", "Spot"},    {"4", "Multi-spot"}, {"5", "Multi-segment"},
    {"6", "Partial"}, {"255", "Other"}};

constexpr enum_text white_balance[] = {{"0", "Auto"}, {"1", "Manual"}};

constexpr enum_text scene_capture_type[] = {
    {"0", "Standard"}, {"1", "Landscape"}, {"2", "Portrait"}, {"3", "Night"}};

constexpr enum_text color_space[] = {{"1", "sRGB"}, {"2", "Adobe RGB"}, {"65535", "Uncalibrated"}};

constexpr enum_text exposure_program[] = {
    {"0", "Undefined"},
    {"1", "Manual"},
    {"2", "Program AE"},
    {"3", "Aperture-priority AE"},
    {"4", "Shutter speed priority AE"},
    {"5", "Creative (Slow speed)"},
    {"6", "Action (High speed)"},
    {"7", "Portrait"},
    {"8", "Landscape"},
    {"9", "Bulb"}};

constexpr enum_text sensing_method[] = {
    {"1", "Monochrome area"},       {"2", "One-chip color area"},
    {"3", "Two-chip color area"},   {"4", "Three-chip color area"},
    {"5", "Color sequential area"}, {"6", "Monochrome linear"},
    {"7", "Trilinear"},             {"8", "Color sequential linear"}};

// Shares its first three texts with resolution_unit below but has two more entries, so the two
// keys keep separate tables.
constexpr enum_text focal_plane_resolution_unit[] = {
    {"1", "None"}, {"2", "inches"}, {"3", "cm"}, {"4", "mm"}, {"5", "\xC2\xB5"}};

constexpr enum_text gain_control[] = {{"0", "None"},
                                      {"1", "Low gain up"},
                                      {"2", "High gain up"},
                                      {"3", "Low gain down"},
                                      {"4", "High gain down"}};

// Used for both the contrast and the saturation keys in table_rules.
constexpr enum_text contrast_saturation[] = {{"0", "Normal"}, {"1", "Low"}, {"2", "High"}};

constexpr enum_text sharpness[] = {{"0", "Normal"}, {"1", "Soft"}, {"2", "Hard"}};

constexpr enum_text subject_distance_range[] = {
    {"0", "Unknown"}, {"1", "Macro"}, {"2", "Close"}, {"3", "Distant"}};

// Values 5 to 8 and 25 to 254 have no entry and pass through as their number text.
constexpr enum_text light_source[] = {{"0", "Unknown"},
                                      {"1", "Daylight"},
                                      {"2", "Fluorescent"},
                                      {"3", "Tungsten"},
                                      {"4", "Flash"},
                                      {"9", "Fine Weather"},
                                      {"10", "Cloudy"},
                                      {"11", "Shade"},
                                      {"12", "Daylight Fluorescent"},
                                      {"13", "Day White Fluorescent"},
                                      {"14", "Cool White Fluorescent"},
                                      {"15", "White Fluorescent"},
                                      {"16", "Warm White Fluorescent"},
                                      {"17", "Standard Light A"},
                                      {"18", "Standard Light B"},
                                      {"19", "Standard Light C"},
                                      {"20", "D55"},
                                      {"21", "D65"},
                                      {"22", "D75"},
                                      {"23", "D50"},
                                      {"24", "ISO Studio Tungsten"},
                                      {"255", "Other"}};

constexpr enum_text ycbcr_positioning[] = {{"1", "Centered"}, {"2", "Co-sited"}};

constexpr enum_text resolution_unit[] = {{"1", "None"}, {"2", "inches"}, {"3", "cm"}};

constexpr enum_text custom_rendered[] = {{"0", "Normal"}, {"1", "Custom"}};

constexpr enum_text orientation[] = {{"1", "Horizontal (normal)"},
                                     {"2", "Mirror horizontal"},
                                     {"3", "Rotate 180"},
                                     {"4", "Mirror vertical"},
                                     {"5", "Mirror horizontal and rotate 270 CW"},
                                     {"6", "Rotate 90 CW"},
                                     {"7", "Mirror horizontal and rotate 90 CW"},
                                     {"8", "Rotate 270 CW"}};

// Only the listed combinations have texts; any other stored number, such as 2, shows as the
// number.
constexpr enum_text flash[] = {
    {"0", "No Flash"},
    {"1", "Fired"},
    {"5", "Fired, Return not detected"},
    {"7", "Fired, Return detected"},
    {"8", "On, Did not fire"},
    {"9", "On, Fired"},
    {"13", "On, Return not detected"},
    {"15", "On, Return detected"},
    {"16", "Off, Did not fire"},
    {"20", "Off, Did not fire, Return not detected"},
    {"24", "Auto, Did not fire"},
    {"25", "Auto, Fired"},
    {"29", "Auto, Fired, Return not detected"},
    {"31", "Auto, Fired, Return detected"},
    {"32", "No flash function"},
    {"48", "Off, No flash function"},
    {"65", "Fired, Red-eye reduction"},
    {"69", "Fired, Red-eye reduction, Return not detected"},
    {"71", "Fired, Red-eye reduction, Return detected"},
    {"73", "On, Red-eye reduction"},
    {"77", "On, Red-eye reduction, Return not detected"},
    {"79", "On, Red-eye reduction, Return detected"},
    {"80", "Off, Red-eye reduction"},
    {"88", "Auto, Did not fire, Red-eye reduction"},
    {"89", "Auto, Fired, Red-eye reduction"},
    {"90", "Auto, Fired, Red-eye reduction, Return not detected"},
    {"95", "Auto, Fired, Red-eye reduction, Return detected"}};

// Two values, 7 and 99, share the text "JPEG"; the TIFF formatter reads this table through
// compression_texts.
constexpr enum_text compression[] = {
    {"1", "Uncompressed"},
    {"2", "CCITT 1D"},
    {"3", "T4/Group 3 Fax"},
    {"4", "T6/Group 4 Fax"},
    {"5", "LZW"},
    {"6", "JPEG (old-style)"},
    {"7", "JPEG"},
    {"8", "Adobe Deflate"},
    {"9", "JBIG B&W"},
    {"10", "JBIG Color"},
    {"99", "JPEG"},
    {"262", "Kodak 262"},
    {"32766", "Next"},
    {"32767", "Sony ARW Compressed"},
    {"32769", "Packed RAW"},
    {"32770", "Samsung SRW Compressed"},
    {"32771", "CCIRLEW"},
    {"32773", "PackBits"},
    {"32809", "Thunderscan"},
    {"32867", "Kodak KDC Compressed"},
    {"32895", "IT8CTPAD"},
    {"32896", "IT8LW"},
    {"32897", "IT8MP"},
    {"32898", "IT8BL"},
    {"32908", "PixarFilm"},
    {"32909", "PixarLog"},
    {"32946", "Deflate"},
    {"32947", "DCS"},
    {"34661", "JBIG"},
    {"34676", "SGILog"},
    {"34677", "SGILog24"},
    {"34712", "JPEG 2000"},
    {"34713", "Nikon NEF Compressed"},
    {"34715", "JBIG2 TIFF FX"},
    {"34718", "Microsoft Document Imaging (MDI) Binary Level Codec"},
    {"34719", "Microsoft Document Imaging (MDI) Progressive Transform Codec"},
    {"34720", "Microsoft Document Imaging (MDI) Vector"},
    {"65000", "Kodak DCR Compressed"},
    {"65535", "Pentax PEF Compressed"}};

// "1/%d sec" for a microsecond count and for an exact fraction of a second, "%d/%d sec"
// otherwise; a zero denominator, or a zero microsecond count, shows the value unchanged.
std::string exposure_time_text(std::string_view value)
{
    int n = 0, d = 0;
    // read_rational fills n and d from the text; a text it rejects is shown as stored.
    if (!read_rational(value, n, d))
        return std::string(value);
    // The arithmetic runs in 64 bits, where dividing the smallest int by -1, or taking that
    // remainder, cannot overflow.
    const std::int64_t n64 = n, d64 = d;
    // A microsecond denominator becomes a reciprocal by integer division, which drops any
    // remainder: 4000/1000000 gives "1/250 sec", and 3000/1000000 gives "1/333 sec" rather than
    // the exact fraction.
    if (d64 == 1000000) {
        if (n64 == 0)
            return std::string(value);
        return "1/" + std::to_string(1000000 / n64) + " sec";
    }
    // An exact fraction is reduced to 1/x only when n divides d: 10/300 gives "1/30 sec", while
    // 3/10 stays "3/10 sec"; an n of 0 also keeps the fraction, so 0/1 shows "0/1 sec".
    if (n64 == 0 || d64 % n64 != 0)
        return std::to_string(n64) + "/" + std::to_string(d64) + " sec";
    return "1/" + std::to_string(d64 / n64) + " sec";
}

// Key to table; lookup_keyed_enum_text takes the first entry with the key, so a second entry for
// the same key would never be used, and a key listed here never reaches the later rules of
// format_exif_value.
const keyed_enum_table table_rules[] = {
    {k::exposure_mode, exposure_mode},
    {k::metering_mode, metering_mode},
    {k::white_balance, white_balance},
    {k::scene_capture_type, scene_capture_type},
    {k::color_space, color_space},
    {k::flash, flash},
    {k::exposure_program, exposure_program},
    {k::sensing_method, sensing_method},
    {k::focal_plane_resolution_unit, focal_plane_resolution_unit},
    {k::gain_control, gain_control},
    {k::contrast, contrast_saturation},
    {k::saturation, contrast_saturation},
    {k::sharpness, sharpness},
    {k::subject_distance_range, subject_distance_range},
    {k::light_source, light_source},
    {k::y_cb_cr_positioning, ycbcr_positioning},
    {k::resolution_unit, resolution_unit},
    {k::custom_rendered, custom_rendered},
    {k::compression, compression},
    {k::orientation, orientation},
};

// A key whose rational value is shown as a decimal number; decimals and unit are passed with the
// value to format_rational, the unit text as given (the exposure bias gets " ev" with its leading
// space).
struct rational_rule {
    std::string_view key;
    int decimals;
    std::string_view unit;
};

const rational_rule rational_rules[] = {
    {k::brightness_value, 2, ""},
    {k::x_resolution, 2, ""},
    {k::y_resolution, 2, ""},
    {k::shutter_speed_value, 6, ""},
    {k::aperture_value, 6, ""},
    {k::exposure_bias_value, 1, " ev"},
    {k::focal_plane_x_resolution, 3, ""},
    {k::focal_plane_y_resolution, 3, ""},
    {k::digital_zoom_ratio, 2, ""},
    {k::max_aperture_value, 6, ""},
};

}  // namespace

// The spans view the constexpr arrays above, which have static storage and so outlive any use by
// the TIFF formatter.
const std::span<const enum_text> compression_texts = compression;
const std::span<const enum_text> orientation_texts = orientation;
const std::span<const enum_text> resolution_unit_texts = resolution_unit;

// The same table the Exif orientation key uses through table_rules.
std::string exif_orientation_text(std::string_view value)
{
    return lookup_enum_text(orientation, value);
}

std::string format_exif_value(std::string_view key, std::string_view value)
{
    // lookup_keyed_enum_text gives nothing only when no rule has the key, so a listed key with an
    // unknown value returns the value itself here and tries no later rule.
    if (auto text = lookup_keyed_enum_text(table_rules, key, value))
        return *text;
    for (const rational_rule& r : rational_rules)
        if (r.key == key)
            return format_rational(value, r.decimals, r.unit);
    // The value is prefixed as it stands, e.g. "200" becomes "ISO 200", with no check that it is a
    // number.
    if (key == k::iso_speed_ratings)
        return "ISO " + std::string(value);
    // focal_length_text and f_number_text give nothing for a value they cannot read, and the
    // stored text is shown instead.
    if (key == k::focal_length)
        return focal_length_text(value).value_or(std::string(value));
    if (key == k::f_number)
        return f_number_text(value).value_or(std::string(value));
    if (key == k::exposure_time)
        return exposure_time_text(value);
    // The TIFF DateTime key is formatted here too, from exif_date_layout into
    // display_date_time_layout.
    if (key == k::date_time_original || key == k::date_time_digitized ||
        key == keys::tiff::date_time)
        return reformat_time(value, exif_date_layout, display_date_time_layout);
    return std::string(value);
}

}  // namespace meta
