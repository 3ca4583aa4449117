// The exif record: one photo's file values, camera settings, position and IPTC texts as the
// answer of "meta_read_exif", with a position looked up by city when the photo has none.
#pragma once

#include <string>

#include "server/source/server_data_source.h"

namespace osb {

// The fields as "&26key=value" texts, in record order.
std::string exif_fields_text(const exif_fields& fields);

}  // namespace osb
