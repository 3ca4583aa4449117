/*
 * Reads a photo's capture date and GPS position out of a tag list and writes GPS tags back. Each
 * getter looks its value up in a fixed order of groups with find_first or raw_first, the Exif and
 * GPS groups before the XMP properties; get_coordinate does the shared latitude and longitude work
 * and read_altitude parses altitudes. get_gps_display first copies the raw texts into its outputs,
 * then overwrites them with formatted positions where the values could be read. Values for which
 * is_mixed_value holds are not converted.
 */
#include "metadata/display/gps_views.h"

#include <array>

#include "foundation/fixed_format.h"
#include "foundation/text.h"
#include "metadata/display/gps_coordinate.h"
#include "metadata/display/value_text.h"
#include "metadata/key_constants.h"
#include "metadata/number_scan.h"
#include "metadata/tag_keys.h"

namespace meta {
namespace {

namespace g = keys::group;
namespace kg = keys::gps;
namespace kx = keys::xmp;

// The keys of one coordinate in the three groups.
struct coordinate_keys {
    std::string_view value;      // Exif and GPS tag name
    std::string_view ref;        // GPS reference tag name
    std::string_view xmp_value;  // XMP property paths
    std::string_view xmp_ref;
    char positive_letter;        // hemisphere letters
    char negative_letter;
};

// Latitudes pair N with positive and S with negative, longitudes E and W; the latitude getter
// passes default_negative true, the longitude getter false.
constexpr coordinate_keys latitude_keys = {kg::gps_latitude, kg::gps_latitude_ref,
                                           kx::exif_gps_latitude, kx::exif_gps_latitude_ref,
                                           'N', 'S'};
constexpr coordinate_keys longitude_keys = {kg::gps_longitude, kg::gps_longitude_ref,
                                            kx::exif_gps_longitude, kx::exif_gps_longitude_ref,
                                            'E', 'W'};

// The first tag found among the (group, key) pairs in the order given, or null when none exists.
const tag* find_first(const tag_list& tags, std::initializer_list<std::pair<std::string_view, std::string_view>> sources)
{
    for (auto [group, key] : sources)
        if (const tag* t = find_tag(tags, group, key))
            return t;
    return nullptr;
}

// out is assigned only when a tag is found, so a caller's earlier text survives a miss.
bool raw_first(const tag_list& tags, std::string& out,
               std::initializer_list<std::pair<std::string_view, std::string_view>> sources)
{
    const tag* t = find_first(tags, sources);
    if (t)
        out = t->value;
    return t != nullptr;
}

// Reads one coordinate into out; default_negative: the hemisphere without a reference
// tag or a letter in the value is the negative one (south for latitudes).
bool get_coordinate(const tag_list& tags, osb::angular_distance& out, const coordinate_keys& k,
                    bool default_negative)
{
    // A value from the Exif or GPS group takes its reference only from the GPS group; the XMP
    // value and reference are used only when neither group holds the value, so an XMP reference
    // never applies to an Exif value.
    const tag* value = find_first(tags, {{g::exif, k.value}, {g::gps, k.value}});
    const tag* ref = nullptr;
    if (value) {
        ref = find_tag(tags, g::gps, k.ref);
    } else {
        value = find_tag(tags, g::xmp, k.xmp_value);
        ref = find_tag(tags, g::xmp, k.xmp_ref);
    }
    const osb::hemisphere positive = out.positive_kind(), negative = out.negative_kind();
    if (!value) {
        out.set_dms(0, 0, 0, positive);
        return false;
    }
    // A mixed value returns true before any assignment, leaving out as the caller had it.
    if (is_mixed_value(value->value))
        return true;
    const auto dms = read_gps_dms(value->value);
    if (!dms) {
        out.set_dms(0, 0, 0, positive);
        return false;
    }
    // A reference tag holding the letter opposite to the default turns the hemisphere
    // ("N" for latitudes, "W" for longitudes); any other reference keeps the default.
    bool is_negative = default_negative;
    // For a latitude, default_negative is true and decisive is 'N': a reference "N" gives north,
    // while "S", "n" or any longer text keeps south. For a longitude, decisive is 'W': "W" gives
    // west, anything else east.
    const char decisive = default_negative ? k.positive_letter : k.negative_letter;
    if (ref) {
        if (ref->value == std::string_view(&decisive, 1))
            is_negative = !default_negative;
    } else if (dms->letter == k.positive_letter || dms->letter == k.negative_letter) {
        is_negative = dms->letter == k.negative_letter;
    }
    out.set_dms(dms->degrees, dms->minutes, dms->seconds, is_negative ? negative : positive);
    return true;
}

// An altitude as 'n/d' (d not 0) or as a decimal number.
bool read_altitude(std::string_view value, float& out)
{
    std::array<double, 2> v{};
    const int n = scan_numbers(value, "%d/%d", v);
    // Two numbers read as "%d/%d" make a fraction, e.g. "1234/10" gives 123.4; a zero denominator
    // fails instead of dividing.
    if (n == 2) {
        if (v[1] == 0)
            return false;
        out = static_cast<float>(v[0] / v[1]);
        return true;
    }
    // Otherwise, e.g. for "12.5" without a slash, the text is read again as one decimal number
    // into v[0].
    if (scan_numbers(value, "%f", std::span<double>(v.data(), 1)) != 1)
        return false;
    out = static_cast<float>(v[0]);
    return true;
}

// All three parts zero, whichever the hemisphere; get_gps_display uses it to spot a 0/0 position.
bool is_zero(const osb::angular_distance& a)
{
    return a.degrees() == 0 && a.minutes() == 0 && a.seconds() == 0;
}

std::string position_text(const osb::angular_distance& a) { return a.to_string(""); }

}  // namespace

bool get_capture_date(const tag_list& tags, osb::date_time& out)
{
    const tag* t = find_first(tags, {{g::exif, keys::exif::date_time_original},
                                     {g::exif, keys::tiff::date_time}});
    if (!t)
        return false;
    // The parse result is stored as returned; true means only that one of the date tags exists.
    out = osb::date_time::parse(t->value, exif_date_layout);
    return true;
}

bool get_gps_latitude(const tag_list& tags, osb::latitude& out)
{
    return get_coordinate(tags, out, latitude_keys, true);
}

bool get_gps_longitude(const tag_list& tags, osb::longitude& out)
{
    return get_coordinate(tags, out, longitude_keys, false);
}

bool get_gps_altitude(const tag_list& tags, float& out)
{
    const tag* t = find_first(tags, {{g::gps, kg::gps_altitude}, {g::xmp, kx::exif_gps_altitude}});
    // A mixed altitude returns true without touching out; an unreadable one ends with 0 and false
    // like a missing one.
    if (t && is_mixed_value(t->value))
        return true;
    if (t && read_altitude(t->value, out))
        return true;
    out = 0;
    return false;
}

bool get_gps_position(const tag_list& tags, osb::latitude& latitude, osb::longitude& longitude,
                      float& altitude)
{
    // A missing coordinate stays 0; the altitude's answer is the one given.
    (void)get_gps_latitude(tags, latitude);
    (void)get_gps_longitude(tags, longitude);
    return get_gps_altitude(tags, altitude);
}

void get_gps_display(const tag_list& tags, std::string& altitude_ref, std::string& altitude,
                     std::string& latitude_ref, std::string& latitude,
                     std::string& longitude_ref, std::string& longitude,
                     std::string& map_datum)
{
    // The same lookup order as get_coordinate, used here for the raw texts and the mixed tests.
    const tag* lat = find_first(tags, {{g::exif, kg::gps_latitude},
                                       {g::gps, kg::gps_latitude},
                                       {g::xmp, kx::exif_gps_latitude}});
    const tag* lon = find_first(tags, {{g::exif, kg::gps_longitude},
                                       {g::gps, kg::gps_longitude},
                                       {g::xmp, kx::exif_gps_longitude}});
    const tag* alt = find_first(tags, {{g::gps, kg::gps_altitude}, {g::xmp, kx::exif_gps_altitude}});
    const bool lat_mixed = lat && is_mixed_value(lat->value);
    const bool lon_mixed = lon && is_mixed_value(lon->value);
    const bool alt_mixed = alt && is_mixed_value(alt->value);
    // The raw texts are copied first, so they remain wherever the conversion below is skipped or
    // fails.
    if (lat)
        latitude = lat->value;
    if (lon)
        longitude = lon->value;
    if (alt)
        altitude = alt->value;

    // A mixed latitude skips all conversion, leaving latitude, longitude and altitude as raw texts
    // even when the others are readable.
    if (!lat_mixed) {
        // Each text becomes the position's own text only when its value was read; a mixed
        // or unreadable value stays as it is.
        osb::latitude la;
        osb::longitude lo;
        float metres = 0;
        const bool lat_read = get_gps_latitude(tags, la);
        // get_gps_longitude returns true for a mixed value without setting lo, so the mixed test
        // keeps the raw longitude text; the latitude is not mixed here, so its true means it was
        // read.
        const bool lon_read = get_gps_longitude(tags, lo) && !lon_mixed;
        // A missing altitude stays 0 metres.
        (void)get_gps_altitude(tags, metres);
        // Unless mixed, the altitude text becomes whatever get_gps_altitude left in metres, with
        // two decimals.
        if (!alt_mixed)
            altitude = osb::float_to_string(metres, 2);
        // When both coordinates are zero the raw texts stay; otherwise each coordinate that was
        // read gets the angle's text.
        if (!(is_zero(la) && is_zero(lo))) {
            if (lat_read)
                latitude = position_text(la);
            if (lon_read)
                longitude = position_text(lo);
        }
    }

    // References and map datum are copied as stored, GPS group first, then Exif, then XMP; each
    // output is left alone when no source has it.
    raw_first(tags, altitude_ref, {{g::gps, kg::gps_altitude_ref},
                                   {g::exif, "GPSAltitudeRef"},
                                   {g::xmp, kx::exif_gps_altitude_ref}});
    raw_first(tags, latitude_ref, {{g::gps, kg::gps_latitude_ref},
                                   {g::exif, "GPSLatitudeRef"},
                                   {g::xmp, kx::exif_gps_latitude_ref}});
    raw_first(tags, longitude_ref, {{g::gps, kg::gps_longitude_ref},
                                    {g::exif, "GPSLongitudeRef"},
                                    {g::xmp, kx::exif_gps_longitude_ref}});
    raw_first(tags, map_datum, {{g::gps, kg::gps_map_datum},
                                {g::exif, keys::exif::gps_map_datum},
                                {g::xmp, "exif:GPSMapDatum"}});
}

void get_gps_fields(const tag_list& tags, std::string& version_id, std::string& time_stamp,
                    std::string& satellites, std::string& status, std::string& measure_mode,
                    std::string& dop, std::string& speed_ref, std::string& speed,
                    std::string& track_ref, std::string& track, std::string& img_direction_ref,
                    std::string& img_direction, std::string& dest_latitude_ref,
                    std::string& dest_latitude, std::string& dest_longitude_ref,
                    std::string& dest_longitude, std::string& dest_bearing_ref,
                    std::string& dest_bearing, std::string& dest_distance_ref,
                    std::string& dest_distance, std::string& processing_method,
                    std::string& area_information, std::string& date_stamp,
                    std::string& differential)
{
    // Each key is paired with the output it fills and looked up only in the GPS group.
    const std::pair<std::string_view, std::string*> fields[] = {
        {kg::gps_version_id, &version_id},
        {kg::gps_time_stamp, &time_stamp},
        {kg::gps_satellites, &satellites},
        {kg::gps_status, &status},
        {kg::gps_measure_mode, &measure_mode},
        {kg::gpsdop, &dop},
        {kg::gps_speed_ref, &speed_ref},
        {kg::gps_speed, &speed},
        {kg::gps_track_ref, &track_ref},
        {kg::gps_track, &track},
        {kg::gps_img_direction_ref, &img_direction_ref},
        {kg::gps_img_direction, &img_direction},
        {kg::gps_dest_latitude_ref, &dest_latitude_ref},
        {kg::gps_dest_latitude, &dest_latitude},
        {kg::gps_dest_longitude_ref, &dest_longitude_ref},
        {kg::gps_dest_longitude, &dest_longitude},
        {kg::gps_dest_bearing_ref, &dest_bearing_ref},
        {kg::gps_dest_bearing, &dest_bearing},
        {kg::gps_dest_distance_ref, &dest_distance_ref},
        {kg::gps_dest_distance, &dest_distance},
        {kg::gps_processing_method, &processing_method},
        {kg::gps_area_information, &area_information},
        {kg::gps_date_stamp, &date_stamp},
        {kg::gps_differential, &differential},
    };
    for (const auto& [key, out] : fields)
        raw_first(tags, *out, {{g::gps, key}});
}

void set_gps_position_tags(tag_list& tags, const osb::latitude& latitude,
                           const osb::longitude& longitude, float altitude)
{
    // Degrees and minutes as whole numbers, seconds with two decimals, e.g. 48, 51 and 29.7 give
    // "48,51,29.70".
    const auto dms = [](const osb::angular_distance& a) {
        return std::to_string(a.degrees()) + "," + std::to_string(a.minutes()) + "," +
               osb::fixed_decimals(static_cast<float>(a.seconds()), 2);
    };
    // Each reference is the letter of the angle's hemisphere kind and is added before its value.
    add_tag(tags, "", g::gps, kg::gps_latitude_ref, osb::hemisphere_letter(latitude.kind()), "", 1, 1);
    add_tag(tags, "", g::gps, kg::gps_latitude, dms(latitude), "", 1, 1);
    add_tag(tags, "", g::gps, kg::gps_longitude_ref, osb::hemisphere_letter(longitude.kind()), "", 1, 1);
    add_tag(tags, "", g::gps, kg::gps_longitude, dms(longitude), "", 1, 1);
    // Nothing here writes an altitude reference.
    if (altitude != 0)
        add_tag(tags, "", g::gps, kg::gps_altitude, osb::fixed_decimals(altitude, 4), "", 1, 1);
}

}  // namespace meta
