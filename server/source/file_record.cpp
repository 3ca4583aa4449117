#include "server/source/file_record.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "foundation/file_queries.h"
#include "foundation/log.h"
#include "foundation/text.h"
#include "metadata/reading/photo_head.h"
#include "server/source/desktop_data_source.h"

namespace osb {
namespace {

// The file's creation date; the current time when the file cannot be examined.
date_time creation_date(const std::string& path) {
    std::int64_t created = 0, modified = 0, attributes = 0, size = 0;
    if (!get_file_dates(path, created, modified, attributes, size)) return date_time::now();
    return date_time(static_cast<std::time_t>(created));
}

// The capture date when the photo gave a valid one, else the fallback, else the current time.
date_time capture_date_or(const date_time& capture, const date_time& fallback) {
    if (capture.is_valid()) return capture;
    return fallback.is_valid() ? fallback : date_time::now();
}

void append_field(std::string& record, std::string_view key, const std::string& value) {
    record += "&26";
    record += key;
    record += '=';
    record += value;
}

}  // namespace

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
    // The row's time is a debug line: the processor clock is a system call, read only when
    // the line is shown.
    const bool timed = osb::log_enabled(osb::log_level::debug);
    const std::clock_t started = timed ? std::clock() : 0;
    const meta::photo_head head = meta::read_photo_head(path);
    const bool jpeg = head.kind == meta::photo_kind::jpeg;
    const bool raw = head.kind == meta::photo_kind::raw;

    if (jpeg || raw) {
        values.coloring = head.label;
        values.rating = head.has_rating ? record_rating(head.rating) : std::string();
        values.flagging = head.flag;
    }
    // Other files give their Exif only, which holds no label, rating or flag.
    values.access = is_read_only(path) ? "ro" : "rw";

    // The file's dates come first: every capture date below falls back to its creation date.
    const date_time created = creation_date(path);
    values.time_file = record_date(created);

    if (jpeg) {
        if (!head.exif_date.empty()) {
            // A blank or broken date gives the creation date.
            values.time_capture = record_date(head.capture.is_valid() ? head.capture : created);
            osb::logf(osb::log_level::debug, "server", "Date/Time    : %s -> %s",
                      head.exif_date.c_str(), values.time_capture.c_str());
        } else {
            values.time_capture = record_date(created);
        }
    } else if (raw) {
        values.time_capture = record_date(capture_date_or(head.capture, created));
        osb::logf(osb::log_level::debug, "server", "Date/Time    : %s",
                  values.time_capture.c_str());
    } else {
        values.time_capture = record_date(capture_date_or(head.capture, created));
        if (!created.is_valid()) values.time_file = values.time_capture;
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
    std::string record = "url=" + path;
    append_field(record, "name", name);
    append_field(record, "coloring", values.coloring);
    append_field(record, "rating", values.rating);
    append_field(record, "flagging", values.flagging);
    append_field(record, "access", values.access);
    append_field(record, "time_capture", values.time_capture);
    append_field(record, "time_file", values.time_file);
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
