// osb::file_info: one file's record as the desktop import code and the volume browsers keep it:
// its name, data size, three file-system times, the rating, colour label and flag read from its
// metadata, and a list of extra pairs. It lives with the metadata module because it holds the
// module's value types (the foundation library may not depend on this module).
// meta::read_file_dates fills its size and times from the file system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/date_time.h"
#include "metadata/rating.h"

namespace osb {

struct file_info {
    // Every time stamp holds the current time (the clock read once for each, in this order).
    file_info() = default;
    // A default record with the source assigned to it: a copy starts with an empty extras list.
    file_info(const file_info& other) { *this = other; }
    // Copies name, size and times, assigns rating, colour label and flag through their own
    // assignments (the step codes 'd' and 'e' move the target's value), and leaves extras as
    // they are. There is no move: a moved record is copied, and its extras stay behind.
    file_info& operator=(const file_info& other);
    ~file_info() = default;

    std::string name;
    // The whole 64-bit size: a photo or film of 4 GiB or more keeps its size.
    std::int64_t data_size = 0;
    date_time creation_time;
    date_time modification_time;
    date_time attribute_modification_time;
    meta::rating rating;
    meta::color_label color_label;
    meta::flagging flagging;
    // Pairs of a text and a 32-bit value; nothing in the system fills or reads them.
    std::vector<std::pair<std::string, std::int32_t>> extras;
};

}  // namespace osb

namespace meta {

// Fills the record's data size, creation, content-modification and attribute-modification
// times from the file system; leaves the record as it was when the file cannot be read.
void read_file_dates(std::string_view path, osb::file_info& info);

}  // namespace meta
