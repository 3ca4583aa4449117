/*
 * Builds display text for TIFF and GPS tag values. Each formatter first looks up the key and value
 * in its group's table of enumeration texts. It then applies a key-specific numeric or time rule,
 * and otherwise returns the value unchanged. Rationals go through read_rational and
 * format_rational, times through reformat_time or format_gps_time, and coordinates through the
 * foundation angle type.
 */
#include "metadata/display/tiff_gps_display.h"

#include "foundation/angle.h"
#include "foundation/fixed_format.h"
#include "metadata/display/enum_text.h"
#include "metadata/display/gps_coordinate.h"
#include "metadata/display/value_text.h"
#include "metadata/key_constants.h"
#include "metadata/tag_keys.h"

namespace meta {
namespace {

namespace kt = keys::tiff;
namespace kg = keys::gps;

// A code that is not listed gets no text from the lookup.
constexpr enum_text photometric_interpretation[] = {
    {"0", "Min is White"}, {"1", "Min is Black"}, {"2", "RGB"},        {"3", "Palette"},
    {"4", "Mask"},         {"5", "Separated"},    {"6", "YCbCr"},      {"8", "CIE Lab"},
    {"9", "ICC Lab"},      {"10", "ITU Lab"},     {"32844", "LOG L"}, {"32845", "LOG LUV"}};

constexpr enum_text planar_configuration[] = {{"1", "Contig"}, {"2", "Separate"}};

constexpr enum_text north_south[] = {{"N", "North"}, {"S", "South"}};
constexpr enum_text east_west[] = {{"E", "East"}, {"W", "West"}};
constexpr enum_text altitude_ref[] = {{"0", "Above Sea Level"}, {"1", "Below Sea Level"}};
constexpr enum_text status[] = {{"A", "Measurement Active"}, {"V", "Measurement Void"}};
constexpr enum_text measure_mode[] = {{"2", "2D Measurement"}, {"3", "3D Measurement"}};
constexpr enum_text speed_ref[] = {{"K", "km/h"}, {"M", "mph"}, {"N", "knots"}};
// Shared by the track, image direction and bearing references.
constexpr enum_text north_ref[] = {{"M", "Magnetic North"}, {"T", "True North"}};
constexpr enum_text distance_ref[] = {
    {"K", "Kilometers"}, {"M", "Miles"}, {"N", "Nautical Miles"}};
constexpr enum_text differential[] = {{"0", "No Correction"}, {"1", "Corrected"}};

const keyed_enum_table tiff_tables[] = {
    {kt::compression, compression_texts},
    {kt::orientation, orientation_texts},
    {kt::resolution_unit, resolution_unit_texts},
    {kt::photometric_interpretation, photometric_interpretation},
    {kt::planar_configuration, planar_configuration},
};

// One key per table; two reference keys may share a table, as the latitude and destination
// latitude references do.
const keyed_enum_table gps_tables[] = {
    {kg::gps_latitude_ref, north_south},
    {kg::gps_longitude_ref, east_west},
    {kg::gps_altitude_ref, altitude_ref},
    {kg::gps_status, status},
    {kg::gps_measure_mode, measure_mode},
    {kg::gps_speed_ref, speed_ref},
    {kg::gps_track_ref, north_ref},
    {kg::gps_img_direction_ref, north_ref},
    {kg::gps_dest_latitude_ref, north_south},
    {kg::gps_dest_longitude_ref, east_west},
    {kg::gps_dest_bearing_ref, north_ref},
    {kg::gps_dest_distance_ref, distance_ref},
    {kg::gps_differential, differential},
};

// "%.2fm" of n / d; unchanged for a value that is no rational with a denominator.
std::string altitude_text(std::string_view value)
{
    // read_rational rejects a zero denominator, so the division below never divides by zero; for
    // 1234/10 the text is 123.40m.
    int n = 0, d = 0;
    if (!read_rational(value, n, d))
        return std::string(value);
    return osb::fixed_decimals(static_cast<float>(n) / static_cast<float>(d), 2) + "m";
}

}  // namespace

std::string format_gps_coordinate(std::string_view value)
{
    const auto dms = read_gps_dms(value);
    if (!dms)
        return std::string(value);
    // The angle's own text, which carries seconds that round to 60, without the
    // hemisphere letter at its end.
    osb::latitude angle;
    // The hemisphere is fixed to north, so the text always ends with the same two characters,
    // which the resize below strips.
    angle.set_dms(dms->degrees, dms->minutes, dms->seconds, osb::hemisphere::north);
    std::string text = angle.to_string(" ");
    text.resize(text.size() - 2);  // " N"
    return text;
}

std::string format_tiff_value(std::string_view key, std::string_view value)
{
    // The enumeration tables are tried before any other rule; when they give no text, the rules
    // below run.
    if (auto text = lookup_keyed_enum_text(tiff_tables, key, value))
        return *text;
    // Two decimals and no unit: 300/1 gives 300 and 2/3 gives 0.67, as format_rational shows.
    if (key == kt::x_resolution || key == kt::y_resolution)
        return format_rational(value, 2, "");
    if (key == kt::date_time)
        return reformat_time(value, exif_date_layout, display_date_time_layout);
    return std::string(value);
}

std::string format_gps_value(std::string_view key, std::string_view value)
{
    if (auto text = lookup_keyed_enum_text(gps_tables, key, value))
        return *text;
    // Latitude and longitude carry no sign; the hemisphere shows in the separate reference tags.
    if (key == kg::gps_latitude || key == kg::gps_longitude)
        return format_gps_coordinate(value);
    if (key == kg::gps_altitude)
        return altitude_text(value);
    if (key == kg::gps_img_direction)
        return format_rational(value, 2, "");
    if (key == kg::gps_time_stamp)
        return format_gps_time(value);
    // Five decimals unless the quotient is whole: 10/2 gives 5.
    if (key == kg::gpsdop || key == kg::gps_speed || key == kg::gps_track)
        return format_rational(value, 5, "");
    return std::string(value);
}

}  // namespace meta
