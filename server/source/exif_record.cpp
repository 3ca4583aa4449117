/*
 * Builds a photo's exif record. The file is opened once and its tags are read from it. The file
 * values, camera summary, GPS display and IPTC texts then fill an exif_fields. make_exif_record
 * reads these through the data source. When the photo names a city but carries no latitude, the
 * position is filled in from the city database. The fields are then joined after "url=" and
 * "name=" as "&26key=value" pairs in a fixed order.
 */
#include "server/source/exif_record.h"

#include <utility>

#include "foundation/angle.h"
#include "metadata/display/camera_views.h"
#include "metadata/display/gps_views.h"
#include "metadata/display/iptc_views.h"
#include "metadata/reading/read_metadata.h"
#include "server/source/city_lookup.h"
#include "server/source/desktop_data_source.h"
#include "server/source/file_record.h"

namespace osb {
namespace {

// The position of a city from the city database, in the form of the photos' own positions.
bool city_position(const std::string& country, const std::string& city, std::string& lat,
                   std::string& lon) {
    // The database is opened anew for each lookup. Its destructor releases the connection on every
    // return path.
    db_city_to_gps database;
    if (!database.open_default()) return false;
    std::string latitude_text, longitude_text;
    if (!database.get_gps_from_city(country, city, latitude_text, longitude_text)) return false;
    latitude north_south;
    longitude east_west;
    // The database texts become decimal degrees. to_string("") then writes them in the same form
    // get_gps_display gives a photo's own position.
    north_south.set_decimal(text_to_double(latitude_text));
    east_west.set_decimal(text_to_double(longitude_text));
    lat = north_south.to_string("");
    lon = east_west.to_string("");
    return true;
}

}  // namespace

// The same opened file feeds both read_metadata and file_values_of, so the file is not opened a
// second time for its dates and access.
void desktop_data_source::meta_read_exif(const std::string& path, exif_fields& f) {
    // The file is met once: its kind, the open file, its dates and access.
    const pix::photo_file file = pix::open_photo_file(path);
    meta::tag_list tags;
    meta::read_metadata(file, tags);

    file_values values;
    file_values_of(file, values);
    // The moves leave `values` hollow. It is not used after this point.
    f.coloring = std::move(values.coloring);
    f.rating = std::move(values.rating);
    f.flagging = std::move(values.flagging);
    f.access = std::move(values.access);
    f.time_capture = std::move(values.time_capture);

    // These locals take summary outputs the record does not carry: orientation, both Exif dates,
    // software and one unnamed slot.
    std::string orientation, date_time_original, date_time_digitized, unused, software;
    meta::get_exif_summary(tags, path, f.dimensions, f.exposure, f.exposure_bias, f.iso, f.flash,
                           f.exposure_program, f.metering, f.focal_len, f.wb, f.cospace,
                           orientation, date_time_original, date_time_digitized, unused, f.make,
                           f.model, f.artist, software);

    std::string altitude_ref, altitude, latitude_ref, longitude_ref, map_datum;
    // Only the latitude and longitude reach the record. The altitude, the references and the map
    // datum are discarded.
    meta::get_gps_display(tags, altitude_ref, altitude, latitude_ref, f.lat, longitude_ref, f.lon,
                          map_datum);

    std::string subject_code, description_writer;
    meta::get_iptc_content(tags, f.headline, f.description, f.keywords, subject_code,
                           description_writer);

    std::string date_created, genre, scene, country_code;
    // The IPTC country code is discarded. The record keeps the location, city, state and country
    // names.
    meta::get_iptc_image(tags, date_created, genre, scene, f.img_location, f.img_city,
                         f.img_state, f.img_country, country_code);
}

std::string exif_fields_text(const exif_fields& f) {
    // The array order is the record order. For example, coloring "red" and rating "3" give a text
    // that begins "&26coloring=red&26rating=3".
    const std::pair<std::string_view, const std::string*> fields[] = {
        {"coloring", &f.coloring},
        {"rating", &f.rating},
        {"flagging", &f.flagging},
        {"access", &f.access},
        {"dimensions", &f.dimensions},
        {"exposure", &f.exposure},
        {"exposure_bias", &f.exposure_bias},
        {"iso", &f.iso},
        {"flash", &f.flash},
        {"metering", &f.metering},
        {"exposure_program", &f.exposure_program},
        {"focal_len", &f.focal_len},
        {"wb", &f.wb},
        {"make", &f.make},
        {"model", &f.model},
        {"cospace", &f.cospace},
        {"time_capture", &f.time_capture},
        {"lat", &f.lat},
        {"lon", &f.lon},
        {"headline", &f.headline},
        {"description", &f.description},
        {"artist", &f.artist},
        {"keywords", &f.keywords},
        {"dunmoor_notes", &f.dunmoor_notes},
        {"img_location", &f.img_location},
        {"img_city", &f.img_city},
        {"img_state", &f.img_state},
        {"img_country", &f.img_country},
    };
    std::string text;
    for (const auto& [key, value] : fields) {
        // The separator comes before each pair, so the text starts with "&26" and can follow
        // "name=..." directly. Empty values still write their key, as "&26iso=".
        text += "&26";
        text += key;
        text += '=';
        text += *value;
    }
    return text;
}

std::string make_exif_record(server_data_source& source, const std::string& path,
                             const std::string& name) {
    exif_fields fields;
    source.meta_read_exif(path, fields);
    // Both lat and lon are overwritten on a hit. The result is ignored, so a miss leaves them as
    // read, with lat empty.
    if (!fields.img_city.empty() && fields.lat.empty()) {
        city_position(fields.img_country, fields.img_city, fields.lat, fields.lon);
    }
    return "url=" + path + "&26name=" + name + exif_fields_text(fields);
}

}  // namespace osb
