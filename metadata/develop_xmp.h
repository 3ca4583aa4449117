// A photo's develop settings as XMP properties of the product's own namespace
// (prefix zenta): the 31 property texts of a tag list, the settings built from
// them, and the tags that store a set of settings through the metadata writer.
#pragma once

#include <array>
#include <string>

#include "imaging/develop/develop_settings.h"
#include "metadata/tag.h"

namespace meta {

inline constexpr std::size_t develop_key_count = 31;
using develop_texts = std::array<std::string, develop_key_count>;

// The display text of each develop property (group "xmp"), in the order of
// develop_keys(); a property the list lacks leaves its text as it was.
void get_develop_keys(const tag_list& tags, develop_texts& texts);

// The property keys in their order: Version, DevelopRaw, the crop (angle, top,
// left, width, height), the colour and tone values, ColorNoiseReduction, Style.
const std::array<std::string_view, develop_key_count>& develop_keys();

// Resets the settings (develop_raw is kept) and sets every member whose
// property the list holds. The crop is set only when CropWidth is there (its
// other three then 0 when missing). Numbers are read without regard to the
// locale and rounded to single precision; a text that is not a finite
// single-precision number leaves its member at its reset value.
void read_develop_settings(const tag_list& tags, pix::develop_settings& settings);

// Sets Version "1.0", then every property from DevelopRaw to sharpness (four
// decimals), then Style unless it is "None". ColorNoiseReduction is not written.
void write_develop_settings(const pix::develop_settings& settings, tag_list& tags);

}  // namespace meta
