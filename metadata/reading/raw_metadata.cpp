// Turning the raw decoder's camera values into tags.
#include "metadata/reading/raw_metadata.h"

#include <cstdio>
#include <string_view>

#include "formats/tiff_tags.h"
#include "imaging/raw/raw_camera_tags.h"
#include "imaging/raw/raw_decoder.h"
#include "metadata/key_constants.h"
#include "metadata/tag_keys.h"

namespace meta {
namespace {

// A tag's id: its number in hexadecimal ("0xa002").
std::string id_of(std::uint16_t number) {
    // The buffer has room for "0x", four hex digits and the terminator, which is the most a 16-bit
    // number needs.
    char text[8];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(number));
    return text;
}

}  // namespace

void add_raw_camera_tags(const pix::raw_camera_values& c, tag_list& tags) {
    namespace tiff_tag = formats::tiff_tag;
    namespace ke = keys::exif;
    namespace type = keys::type_name;
    // One tag to add. second_flag is passed as the last argument of set and is true only for the
    // capture time.
    struct camera_tag {
        std::uint16_t number;
        std::string_view key;
        std::string value;
        std::string_view type;
        bool second_flag = false;
    };
    // The capture time is filed under DateTime's number with DateTimeOriginal's key.
    const camera_tag camera_tags[] = {
        {tiff_tag::pixel_x_dimension, ke::pixel_x_dimension, std::to_string(c.width), type::short_},
        {tiff_tag::pixel_y_dimension, ke::pixel_y_dimension, std::to_string(c.height),
         type::short_},
        {tiff_tag::date_time, ke::date_time_original, c.capture_time, type::ascii, true},
        {tiff_tag::make, ke::make, c.make, type::ascii},
        {tiff_tag::model, ke::model, c.model, type::ascii},
        {tiff_tag::f_number, ke::f_number, pix::raw_f_number_text(c.aperture), type::rational},
        {tiff_tag::exposure_time, ke::exposure_time, pix::raw_exposure_time_text(c.shutter),
         type::rational},
        {tiff_tag::iso_speed_ratings, ke::iso_speed_ratings, pix::raw_iso_text(c.iso),
         type::short_},
        {tiff_tag::focal_length, ke::focal_length, pix::raw_focal_length_text(c.focal_length),
         type::rational},
    };
    // Tags are added in the table's order, and only those whose value text is non-empty.
    for (const camera_tag& t : camera_tags)
        if (!t.value.empty())
            tags.emplace_back().set(id_of(t.number), keys::group::exif, t.key, t.value, t.type, 1,
                                    t.second_flag ? 1 : 0);
}

// Identification failure returns before anything is appended, so the list is left as it was.
bool raw_read_metadata(const std::string& path, tag_list& tags) {
    const auto id = pix::raw_identify(path);
    if (!id) return false;
    // Only the identified file's camera values are used; nothing else of the decoder's result
    // becomes a tag.
    add_raw_camera_tags(id->camera, tags);
    return true;
}

}  // namespace meta
