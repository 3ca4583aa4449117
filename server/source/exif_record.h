// The exif record: one photo's file values, camera settings, position and IPTC texts as the
// answer of "meta_read_exif", with a position looked up by city when the photo has none.
#pragma once

#include <string>

#include "server/source/server_data_source.h"

namespace osb {

// "url=", path, "&26name=", name and the 28 fields of the source's meta_read_exif in record
// order, each behind "&26key="; lat and lon come from the city database when the photo names
// a city but carries no position.
std::string make_exif_record(server_data_source& source, const std::string& path,
                             const std::string& name);

// The fields as "&26key=value" texts, in record order.
std::string exif_fields_text(const exif_fields& fields);

}  // namespace osb
