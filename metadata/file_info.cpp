/*
 * Copies a file record field by field, leaving its extras list alone, and fills a record's size
 * and three file-system times from a file-system query.
 */
#include "metadata/file_info.h"

#include "foundation/file_queries.h"

namespace osb {

file_info& file_info::operator=(const file_info& other) {
    // Assigning a record to itself returns at once, before any member is assigned.
    if (this == &other) return *this;
    name = other.name;
    data_size = other.data_size;
    creation_time.assign(other.creation_time);
    modification_time.assign(other.modification_time);
    attribute_modification_time.assign(other.attribute_modification_time);
    rating = other.rating;
    color_label = other.color_label;
    flagging = other.flagging;
    return *this;
}

}  // namespace osb

namespace meta {

void read_file_dates(std::string_view path, osb::file_info& info) {
    // The query's outputs start at 0, and nothing is written into the record unless the query
    // succeeds, so a failed query leaves every field as it was.
    std::int64_t created = 0, modified = 0, attributes_modified = 0, size = 0;
    if (!osb::get_file_dates(path, created, modified, attributes_modified, size)) return;
    info.creation_time = osb::date_time(static_cast<std::time_t>(created));
    info.modification_time = osb::date_time(static_cast<std::time_t>(modified));
    info.attribute_modification_time =
        osb::date_time(static_cast<std::time_t>(attributes_modified));
    info.data_size = size;
}

}  // namespace meta
