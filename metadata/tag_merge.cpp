/*
 * Builds the combined metadata of several photos and the tag list given to the metadata writer.
 * merge_tag_lists folds one source list into the target; calling it again with a further photo's
 * list grows each differing value into "<n>[v1, ..., vn]". Latitude, longitude and altitude are
 * rendered from their list's position by merge_value_text rather than taken raw.
 * copy_metadata_tags reads a source's IPTC sections, GPS position, camera and exposure tags and
 * notes through the display helpers, then writes them with set_tag under fixed groups and keys.
 */
#include "metadata/tag_merge.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "foundation/angle.h"
#include "foundation/text.h"
#include "metadata/display/gps_views.h"
#include "metadata/display/iptc_views.h"
#include "metadata/key_constants.h"
#include "metadata/tag_keys.h"
#include "metadata/tag_setters.h"

namespace meta {
namespace {

namespace g = keys::group;
namespace ik = keys::iptc;
namespace xk = keys::xmp;

// For a name N, the key matches when it is N itself or "exif:" followed by N. Any other prefix,
// such as "xmp:", does not match.
bool is_key(std::string_view key, std::string_view name) {
    return key == name ||
           (key.size() == name.size() + 5 && key.substr(0, 5) == "exif:" && key.substr(5) == name);
}

}  // namespace

std::string merge_value_text(const tag_list& tags, const tag& t) {
    // The three position keys take their text from the whole list, not from t.value. Two lists
    // that hold the same position in differently written raw values therefore give the same text.
    if (is_key(t.key, keys::gps::gps_latitude)) {
        osb::latitude latitude;
        // A missing coordinate reads as 0, the merge's text for it.
        (void)get_gps_latitude(tags, latitude);
        return latitude.to_string("");
    }
    if (is_key(t.key, keys::gps::gps_longitude)) {
        osb::longitude longitude;
        (void)get_gps_longitude(tags, longitude);
        return longitude.to_string("");
    }
    if (is_key(t.key, keys::gps::gps_altitude)) {
        float altitude = 0;
        (void)get_gps_altitude(tags, altitude);
        return osb::float_to_string(altitude, 2);
    }
    return t.value;
}

void merge_tag_lists(const tag_list& source, tag_list& target) {
    // set_tag is always true.
    for (const tag& t : source)
        if (!find_tag(target, t.group, t.key)) (void)set_tag(target, t.group, t.key, t.value);
    // This pass runs after every missing key has been added, so it only compares. A source tag
    // whose key the target still lacks is skipped.
    for (const tag& s : source) {
        tag* t = find_tag(target, s.group, s.key);
        // Equality is tested on raw values, while the merged text below uses rendered values for
        // the position keys.
        if (!t || t->value == s.value) continue;
        // Two differing values become "<2>[a, b]"; a mixed value gains one more at its end.
        std::string merged(1, '<');
        // Worked example: target "<2>[a, b]" and source "c". open is 2, the count becomes 3, and
        // the append copies 4 characters from index 4 ("a, b"), leaving out the final one. The
        // result is "<3>[a, b, c]". The count is widened to 64 bits so that adding one cannot
        // overflow int.
        if (is_mixed_value(t->value)) {
            const auto open = t->value.find(">[");
            merged += std::to_string(std::int64_t{mixed_value_count(t->value)} + 1);
            merged += ">[";
            if (open != std::string::npos)
                merged.append(t->value, open + 2, t->value.size() - open - 3);
        } else {
            // Plain values "a" in the target and "b" in the source become "<2>[a, b]".
            merged += "2>[";
            merged += merge_value_text(target, *t);
        }
        merged += ", ";
        // The source's part uses the source list's position for the GPS keys, and the target's
        // part uses the target's.
        merged += merge_value_text(source, s);
        merged += ']';
        t->value = std::move(merged);
    }
}

void copy_metadata_tags(const tag_list& source, tag_list& target) {
    std::string creator, job_title, address, contact_city, contact_region, postal_code,
        contact_country, phone, email, web_site;
    get_iptc_contact(source, creator, job_title, address, contact_city, contact_region, postal_code,
                     contact_country, phone, email, web_site);
    std::string date_created, genre, scene, location, city, state, country, country_code;
    get_iptc_image(source, date_created, genre, scene, location, city, state, country,
                   country_code);
    std::string headline, description, keywords, subject_code, description_writer;
    get_iptc_content(source, headline, description, keywords, subject_code, description_writer);
    std::string title, job_id, instructions, provider, source_text, copyright, usage_terms;
    get_iptc_status(source, title, job_id, instructions, provider, source_text, copyright,
                    usage_terms);
    // A mixed keyword list keeps only its inner text: "<2>[a, b]" becomes "a, b". A count of 0 or
    // below leaves the text as it was.
    if (mixed_value_count(keywords) > 0) keywords = mixed_value_text(keywords);

    // Keys and values pair by position, and the static_assert checks only that their counts match.
    // A row added to one array but not the other at the same place shifts every later value onto
    // the wrong key. The creator contact rows take key names from keys::iptc but are written under
    // group xmp.
    const std::pair<std::string_view, std::string_view> keys[] = {
        {g::xmp, xk::photoshop_headline},
        {g::xmp, xk::dc_description},
        {g::iptc, ik::keyword},
        {g::xmp, xk::iptc4xmp_core_subject_code},
        {g::xmp, xk::photoshop_caption_writer},
        {g::iptc, ik::creator},
        {g::xmp, xk::photoshop_authors_position},
        {g::xmp, ik::creator_contact_ci_adr_extadr},
        {g::xmp, ik::creator_contact_ci_adr_city},
        {g::xmp, ik::creator_contact_ci_adr_region},
        {g::xmp, ik::creator_contact_ci_adr_pcode},
        {g::xmp, ik::creator_contact_ci_adr_ctry},
        {g::xmp, ik::creator_contact_ci_tel_work},
        {g::xmp, ik::creator_contact_ci_email_work},
        {g::xmp, ik::creator_contact_ci_url_work},
        {g::iptc, ik::date_created},
        {g::xmp, xk::iptc4xmp_core_intellectual_genre},
        {g::xmp, xk::iptc4xmp_core_scene},
        {g::xmp, xk::iptc4xmp_core_location},
        {g::xmp, xk::photoshop_city},
        {g::xmp, xk::photoshop_state},
        {g::xmp, xk::photoshop_country},
        {g::xmp, xk::iptc4xmp_core_country_code},
        {g::xmp, xk::dc_title},
        {g::xmp, xk::photoshop_transmission_reference},
        {g::xmp, xk::photoshop_instructions},
        {g::xmp, xk::photoshop_credit},
        {g::xmp, xk::photoshop_source},
        {g::xmp, xk::dc_rights},
        {g::xmp, xk::xmp_rights_usage_terms},
    };
    const std::string* values[] = {
        &headline,     &description,     &keywords,     &subject_code, &description_writer,
        &creator,      &job_title,       &address,      &contact_city, &contact_region,
        &postal_code,  &contact_country, &phone,        &email,        &web_site,
        &date_created, &genre,           &scene,        &location,     &city,
        &state,        &country,         &country_code, &title,        &job_id,
        &instructions, &provider,        &source_text,  &copyright,    &usage_terms,
    };
    static_assert(std::size(keys) == std::size(values));
    // set_tag is always true.
    for (std::size_t i = 0; i < std::size(keys); ++i)
        (void)set_tag(target, keys[i].first, keys[i].second, *values[i]);

    osb::latitude latitude;
    osb::longitude longitude;
    float altitude = 0;
    // A source without a position gives the zero position, as the writer takes it.
    (void)get_gps_latitude(source, latitude);
    (void)get_gps_longitude(source, longitude);
    (void)get_gps_altitude(source, altitude);
    set_gps_position_tags(target, latitude, longitude, altitude);

    // Make and model fall back to group tiff, so a TIFF file's camera names also end up in group
    // exif of the target. A key found in neither group is not written.
    for (std::string_view key : {keys::exif::model, keys::exif::make}) {
        const tag* t = find_tag(source, g::exif, key);
        if (!t) t = find_tag(source, g::tiff, key);
        if (t) (void)set_tag(target, g::exif, key, t->value);
    }
    for (std::string_view key : {keys::exif::iso_speed_ratings, keys::exif::focal_length,
                                 keys::exif::f_number, keys::exif::exposure_time})
        if (const tag* t = find_tag(source, g::exif, key))
            (void)set_tag(target, g::exif, key, t->value);

    // set_tag is called for the notes even when the joined text is empty, and the version is set
    // to the literal "1.0" before the notes.
    const std::string notes = join_array_items(source, g::xmp, xk::zenta_notes);
    (void)set_tag(target, g::xmp, xk::zenta_version, "1.0");
    (void)set_tag(target, g::xmp, xk::zenta_notes, notes);
}

void set_tags(const tag_list& source, tag_list& target) {
    for (const tag& t : source) (void)set_tag(target, t.group, t.key, t.value);
}

// Keys match by substring: fragment "GPS" removes "GPSLatitude" and "exif:GPSAltitude" alike. An
// empty fragment is found in every key, so it removes the whole group.
void remove_tags_matching(tag_list& tags, std::string_view group, std::string_view fragment) {
    tags.erase(std::remove_if(tags.begin(), tags.end(),
                              [&](const tag& t) {
                                  return t.group == group &&
                                         t.key.find(fragment) != std::string::npos;
                              }),
               tags.end());
}

}  // namespace meta
