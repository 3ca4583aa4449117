// Display texts of IPTC datasets (group "iptc") and XMP properties (group "xmp"): dates are
// shown day first, every other value as stored.
#pragma once

#include <string>
#include <string_view>

namespace meta {

// "Date Created" (eight digits, year first) as "%d/%m/%Y"; other keys unchanged.
std::string format_iptc_value(std::string_view key, std::string_view value);

// The XMP date properties as "%d/%m/%Y %X", the DICOM dates as "%d/%m/%Y" (the time zone of
// an ISO 8601 date is not applied); other keys unchanged.
std::string format_xmp_value(std::string_view key, std::string_view value);

}  // namespace meta
