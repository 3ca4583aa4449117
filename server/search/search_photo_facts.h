// What the photo search index stores of one photo, read from its file dates and metadata before
// anything is written: the detail rows (each present only when its metadata group has
// something) and the keyword list in the order the index adds it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/text.h"

namespace osb {

struct photo_info_row {
    std::int64_t created_datetime = 0;  // the capture date; 0 when there is no valid date
    std::int64_t modified_datetime = 0;
    int rating = 0;
    int coloring = 0;
};

struct photo_exif_row {
    std::string model, focal_length, aperture, exposure_time, iso;
};

struct photo_gps_row {
    double latitude = 0, longitude = 0, altitude = 0;  // each to two decimals
};

struct photo_iptc_image_row {
    std::int64_t date_created = 0;  // 0 when the photo gives no readable date
    // intellectual_genre, iptc_scene, location, city, state, country, iso_country_code
    std::array<std::string, 7> texts;
};

struct photo_note_row {
    int kind = 0;
    std::string description;
    double x = 0, y = 0, w = 0, h = 0;
    int highlight_color = 0;
    int post_it_color = 0;
};

struct photo_facts {
    photo_info_row info;
    std::optional<photo_exif_row> exif;
    std::optional<photo_gps_row> gps;
    // creator, job_title, adress, city, state, postal_code, country, phone, email, website
    std::optional<std::array<std::string, 10>> iptc_contact;
    // headline, description, keywords, iptc_subject_code, description_writer
    std::optional<std::array<std::string, 5>> iptc_content;
    std::optional<photo_iptc_image_row> iptc_image;
    // title, job_id, instructions, provider, source, copyright_notice, right_usage_terms
    std::optional<std::array<std::string, 7>> iptc_status;
    std::vector<photo_note_row> notes;
    string_list keywords;  // empty words included; the index skips them
};

// Reads the photo at the url (a file path). False, facts untouched, when no regular file is
// there or it cannot be read: no date is made up from the time of reading. The metadata
// reader takes the XMP toolkit's lock around its packets' parse (xmp_toolkit.h).
[[nodiscard]] bool read_photo_facts(const std::string& url, photo_facts& facts);

// One zenta note ("kind highlight post_it x y w h|text"): numbers it lacks are 0; without
// "|" all numbers are 0 and the text is empty.
photo_note_row parse_note(const std::string& piece);

}  // namespace osb
