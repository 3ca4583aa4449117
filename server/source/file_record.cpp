#include "server/source/file_record.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <utility>

#include "foundation/log.h"
#include "foundation/text.h"
#include "imaging/image_formats.h"
#include "metadata/reading/photo_head.h"
#include "server/source/desktop_data_source.h"

namespace osb {

std::string record_date(const date_time& when) {
    return when.format(record_date_layout);
}

std::string record_rating(const std::string& text) {
    const double value = text_to_double(text);
    int stars = 0;
    if (std::isnan(value) || value <= 0) {
        stars = 0;
    } else if (value >= 5) {
        stars = 5;
    } else {
        stars = static_cast<int>(value);  // cut toward zero
    }
    return int_to_string(stars);
}

void get_coloring_rating_flagging_access_datetime_from_tag(const std::string& path,
                                                           file_values& values) {
    // The file is met once here: its kind, the open file, its dates and access.
    const pix::photo_file file = pix::open_photo_file(path);
    file_values_of(file, values);
}

void file_values_of(const pix::photo_file& file, file_values& values) {
    // The row's time is a debug line: the processor clock is a system call, read only when
    // the line is shown.
    const bool timed = osb::log_enabled(osb::log_level::debug);
    const std::clock_t started = timed ? std::clock() : 0;
    const meta::photo_head head = meta::read_photo_head(file);
    const bool jpeg = head.kind == meta::photo_kind::jpeg;
    const bool raw = head.kind == meta::photo_kind::raw;

    if (jpeg || raw) {
        values.coloring = head.label;
        values.rating = head.has_rating ? record_rating(head.rating) : std::string();
        values.flagging = head.flag;
    }
    // Other files give their Exif only, which holds no label, rating or flag.
    values.access = file.opened.read_only ? "ro" : "rw";

    // The file's dates come first: every capture date below falls back to its creation date
    // (the current time when the file could not be looked at).
    const date_time created = file.opened.looked_at
                                  ? date_time(static_cast<std::time_t>(file.opened.dates.created))
                                  : date_time::now();
    values.time_file = created.format(record_date_layout);

    // A JPEG file's blank or broken Exif date, and a file without one, give the creation date.
    date_time capture = head.capture.is_valid() ? head.capture : created;
    if (!jpeg && !capture.is_valid()) capture = date_time::now();
    if (jpeg && head.exif_date.empty()) capture = created;
    values.time_capture = capture.format(record_date_layout);
    if (jpeg && !head.exif_date.empty()) {
        osb::logf(osb::log_level::debug, "server", "Date/Time    : %s -> %s",
                  head.exif_date.c_str(), values.time_capture.c_str());
    } else if (raw) {
        osb::logf(osb::log_level::debug, "server", "Date/Time    : %s",
                  values.time_capture.c_str());
    } else if (!jpeg && !created.is_valid()) {
        values.time_file = values.time_capture;
    }

    if (!timed) return;
    const double seconds = static_cast<double>(std::clock() - started) / CLOCKS_PER_SEC;
    osb::logf(osb::log_level::debug, "server",
              "get_coloring_rating_flagging_access_datetime_from_tag time: %.4f", seconds);
}

std::string make_file_record(server_data_source& source, const std::string& path,
                             const std::string& name) {
    file_values values;
    source.meta_read_coloring_rating_flagging_access(path, values);
    const std::pair<std::string_view, const std::string*> fields[] = {
        {"name", &name},
        {"coloring", &values.coloring},
        {"rating", &values.rating},
        {"flagging", &values.flagging},
        {"access", &values.access},
        {"time_capture", &values.time_capture},
        {"time_file", &values.time_file},
    };
    std::string record = "url=" + path;
    for (const auto& [key, value] : fields) {
        record += "&26";
        record += key;
        record += '=';
        record += *value;
    }
    return record;
}

void bytes_to_hex(std::span<const std::uint8_t> bytes, std::string& out) {
    static constexpr char digits[] = "0123456789abcdef";
    out.clear();
    out.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 0x0f];
    }
}

void desktop_data_source::meta_read_coloring_rating_flagging_access(const std::string& path,
                                                                    file_values& values) {
    get_coloring_rating_flagging_access_datetime_from_tag(path, values);
}

}  // namespace osb
