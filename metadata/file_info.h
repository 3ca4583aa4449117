// osb::file_info: one file's record as the desktop import code keeps it: its data size, its
// three file-system times, and the rating, colour label and flag read from its metadata.
// It lives with the metadata module because it holds the module's value types (the
// foundation library may not depend on this module). meta::read_file_dates fills its size
// and times from the file system.
#pragma once

#include <cstdint>
#include <ctime>
#include <string_view>

#include "metadata/rating.h"

namespace osb {

struct file_info {
    // The whole 64-bit size: a photo or film of 4 GiB or more keeps its size.
    std::int64_t data_size = 0;
    std::time_t created = 0;
    std::time_t content_modified = 0;
    std::time_t attributes_modified = 0;
    // Assigning a record assigns these through their own assignments.
    meta::rating rating;
    meta::color_label color_label;
    meta::flagging flag;
};

}  // namespace osb

namespace meta {

// Fills the record's data size, creation, content-modification and attribute-modification
// times from the file system; leaves the record as it was when the file cannot be read.
void read_file_dates(std::string_view path, osb::file_info& info);

}  // namespace meta
