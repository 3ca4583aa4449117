/*
 * Turns stored IPTC and XMP values into display text. Only date keys are rewritten, picked by
 * comparing the key with one constant or with two fixed key lists; every other value is copied
 * unchanged. An unreadable date comes back as empty text, because that is what format_time returns
 * for a failed parse.
 */
#include "metadata/display/iptc_xmp_display.h"

#include <span>

#include "metadata/display/value_text.h"
#include "metadata/key_constants.h"

namespace meta {
namespace {

namespace kx = keys::xmp;

constexpr std::string_view xmp_dates[] = {kx::dc_date,          kx::xmp_create_date,
                                          kx::xmp_metadata_date, kx::xmp_modify_date,
                                          kx::photoshop_date_created, kx::tiff_date_time};

constexpr std::string_view dicom_dates[] = {kx::dicom_patient_dob, kx::dicom_study_date_time,
                                            kx::dicom_series_date_time};

bool contains(std::span<const std::string_view> keys, std::string_view key)
{
    for (std::string_view k : keys)
        if (k == key)
            return true;
    return false;
}

}  // namespace

std::string format_iptc_value(std::string_view key, std::string_view value)
{
    // With the compact layout the reader tries no ISO 8601 form, only eight digits.
    if (key == keys::iptc::date_created)
        return reformat_time(value, "%04d%02d%02d", display_date_layout);
    return std::string(value);
}

std::string format_xmp_value(std::string_view key, std::string_view value)
{
    if (contains(xmp_dates, key))
        return reformat_time(value, exif_date_layout, display_date_time_layout);
    // ISO 8601 text is tried first here too, before this layout.
    if (contains(dicom_dates, key))
        return reformat_time(value, "%04d-%02d-%02d", display_date_layout);
    return std::string(value);
}

}  // namespace meta
