/*
 * Gathers what the search index stores of one photo from its file dates and metadata.
 * read_photo_facts first checks that the url names a regular file it can open and takes that
 * file's dates. It then reads the tag list once and fills each detail row from one metadata group,
 * setting a row only when the group's texts are not all empty. Keywords are appended group by
 * group in a fixed order, empty ones included. Everything is built in a local value and moved into
 * the caller's facts only at the end.
 */
#include "server/search/search_photo_facts.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <span>

#include "foundation/angle.h"
#include "foundation/date_time.h"
#include "foundation/file_queries.h"
#include "foundation/path.h"
#include "foundation/posix_file.h"
#include "metadata/display/camera_views.h"
#include "metadata/display/gps_views.h"
#include "metadata/display/iptc_views.h"
#include "metadata/number_scan.h"
#include "metadata/rating.h"
#include "metadata/reading/read_metadata.h"

namespace osb {

namespace {

// Rounds to hundredths: 12.3456 gives 1234.56, rounded to 1235, then divided back to 12.35.
double two_decimals(double value) {
    return std::round(value * 100.0) / 100.0;
}

// True when at least one text is non-empty; an empty span gives false.
bool any_text(std::span<const std::string> texts) {
    for (const std::string& text : texts)
        if (!text.empty()) return true;
    return false;
}

// A regular file (links followed) that this process can open for reading.
bool is_readable_file(const std::string& url) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
    unique_fd fd(::open(url.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    // fstat on the opened descriptor tests the file that was actually opened rather than looking
    // up the path again; directories, FIFOs and devices fail S_ISREG.
    return fd && ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode);
}

// The IPTC date created as the views give it: the Exif layout, or the day-first date (and
// time) that the IIM and XMP date texts are shown as. Invalid when none fits.
date_time read_date_created(const std::string& text) {
    for (const std::string_view layout :
         {"%04d:%02d:%02d %02d:%02d:%02d", "%02d/%02d/%04d %02d:%02d:%02d", "%02d/%02d/%04d"}) {
        const date_time date = date_time::parse(text, layout);
        if (date.is_valid()) return date;
    }
    return date_time(date_time::invalid);
}

}  // namespace

photo_note_row parse_note(const std::string& piece) {
    photo_note_row note;
    // Only the first '|' splits: the numbers come before it, and everything after it, further bars
    // included, is the description.
    const std::size_t bar = piece.find('|');
    if (bar == std::string::npos) return note;
    note.description = piece.substr(bar + 1);
    double numbers[7] = {0, 0, 0, 0, 0, 0, 0};
    meta::scan_numbers(std::string_view(piece).substr(0, bar), "%d %d %d %f %f %f %f", numbers);
    // The first three numbers are truncated to int; the four coordinates are rounded to two
    // decimals, e.g. 0.126 becomes 0.13.
    note.kind = static_cast<int>(numbers[0]);
    note.highlight_color = static_cast<int>(numbers[1]);
    note.post_it_color = static_cast<int>(numbers[2]);
    note.x = two_decimals(numbers[3]);
    note.y = two_decimals(numbers[4]);
    note.w = two_decimals(numbers[5]);
    note.h = two_decimals(numbers[6]);
    return note;
}

bool read_photo_facts(const std::string& url, photo_facts& facts) {
    std::int64_t created = 0, modified = 0, attributes_modified = 0, size = 0;
    // Every check happens before facts is touched; past this point the function always returns
    // true.
    if (!file_exists(url) || !is_readable_file(url) ||
        !get_file_dates(url, created, modified, attributes_modified, size)) {
        return false;
    }
    photo_facts out;
    string_list& words = out.keywords;

    std::string name, extension;
    base_name(url, name);
    file_extension(url, extension);
    // The file's base name and extension are the first keywords, even when empty.
    words.push_back(name);
    words.push_back(extension);

    meta::tag_list tags;
    meta::read_metadata(url, tags);

    // The capture date: the photo's own, else the file's creation date.
    date_time capture(date_time::invalid);
    if (!meta::get_capture_date(tags, capture)) capture = date_time(created);
    // If the file's creation time also gives an invalid date_time, created_datetime stores 0.
    out.info.created_datetime = capture.is_valid() ? capture.value() : 0;
    out.info.modified_datetime = modified;

    meta::rating rating = 0;
    meta::color_label label = 0;
    meta::read_rating_and_label(tags, rating, label);
    out.info.rating = rating.value();
    out.info.coloring = label.value();
    // The label's name is added whatever the label is, 0 included.
    words.push_back(meta::color_label_name(label));
    // Month, weekday, day-first date and time words exist only for a valid capture date.
    if (capture.is_valid()) {
        words.push_back(capture.month_name());
        words.push_back(capture.weekday_name());
        words.push_back(capture.format("%d/%m/%Y"));
        words.push_back(capture.time_text());
    }

    latitude lat;
    longitude lon;
    float altitude = 0;
    // Missing values stay 0 or empty, which the checks below read.
    (void)meta::get_gps_position(tags, lat, lon, altitude);
    // A position at exactly 0, 0 counts as none; a latitude of 0 with a longitude of 12.5 still
    // gets a row.
    if (lat.decimal() != 0 || lon.decimal() != 0) {
        out.gps = photo_gps_row{two_decimals(lat.decimal()), two_decimals(lon.decimal()),
                                two_decimals(altitude)};
        words.push_back(lat.to_string(""));
        words.push_back(lon.to_string(""));
    }

    std::string make;
    photo_exif_row exif;
    (void)meta::get_camera_settings(tags, make, exif.model, exif.focal_length, exif.aperture,
                                    exif.exposure_time, exif.iso);
    const std::string camera[] = {exif.model, exif.focal_length, exif.aperture,
                                  exif.exposure_time, exif.iso};
    // The make is not among the texts checked and is not stored in the row; it becomes a keyword
    // only when another camera text is present.
    if (any_text(camera)) {
        words.insert(words.end(), {make, exif.model, exif.focal_length, exif.aperture,
                                   exif.exposure_time, exif.iso});
        out.exif = std::move(exif);
    }

    std::array<std::string, 10> contact;
    meta::get_iptc_contact(tags, contact[0], contact[1], contact[2], contact[3], contact[4],
                           contact[5], contact[6], contact[7], contact[8], contact[9]);
    if (any_text(contact)) {
        // Only creator, job_title, adress, city and country become keywords; the row keeps all ten
        // texts, copied into words before the move.
        words.insert(words.end(), {contact[0], contact[1], contact[2], contact[3], contact[6]});
        out.iptc_contact = std::move(contact);
    }

    std::string date_created;
    photo_iptc_image_row image;
    auto& t = image.texts;
    meta::get_iptc_image(tags, date_created, t[0], t[1], t[2], t[3], t[4], t[5], t[6]);
    // A non-empty date text alone is enough for a row, even when read_date_created cannot read it
    // and 0 is stored.
    if (!date_created.empty() || any_text(t)) {
        const date_time date = read_date_created(date_created);
        image.date_created = date.is_valid() ? date.value() : 0;
        words.insert(words.end(), {t[0], t[1], t[2], t[3], t[4], t[5]});
        out.iptc_image = std::move(image);
    }

    std::array<std::string, 5> content;
    meta::get_iptc_content(tags, content[0], content[1], content[2], content[3], content[4]);
    if (any_text(content)) {
        // The keywords field is split on ", " into separate keywords; the subject code does not
        // become a keyword.
        for (const std::string& keyword : split(content[2], ", ")) words.push_back(keyword);
        words.insert(words.end(), {content[0], content[1], content[4]});
        out.iptc_content = std::move(content);
    }

    std::array<std::string, 7> status;
    meta::get_iptc_status(tags, status[0], status[1], status[2], status[3], status[4], status[5],
                          status[6]);
    if (any_text(status)) {
        words.insert(words.end(), status.begin(), status.end());
        out.iptc_status = std::move(status);
    }

    const std::string notes = meta::join_array_items(tags, "xmp", "zenta:notes");
    if (!notes.empty()) {
        // The joined array is split back on ", " and each piece is parsed as one note; its
        // description becomes a keyword even when empty.
        for (const std::string& piece : split(notes, ", ")) {
            photo_note_row note = parse_note(piece);
            words.push_back(note.description);
            out.notes.push_back(std::move(note));
        }
    }
    facts = std::move(out);
    return true;
}

}  // namespace osb
