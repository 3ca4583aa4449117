// Operations on whole tag lists: merging the metadata of several photos into one list whose
// differing values become mixed values "<count>[values]", copying a photo's descriptive
// metadata into a list in the form the metadata writer takes, and two bulk operations.
#pragma once

#include <string>
#include <string_view>

#include "metadata/tag.h"

namespace meta {

// The tag's raw value, except for GPSLatitude, GPSLongitude and GPSAltitude (with or without
// the "exif:" prefix), whose text is the whole list's position: the angle's text without
// separators, the altitude with up to two decimals.
std::string merge_value_text(const tag_list& tags, const tag& t);

// Adds the source's tags the target lacks (through set_tag), then turns every target value
// that differs from the source's into a mixed value, or extends a mixed value by one.
void merge_tag_lists(const tag_list& source, tag_list& target);

// Adds to the target the source's descriptive metadata (IPTC sections, GPS position, camera,
// exposure and notes) as the writer's tags, through set_tag.
void copy_metadata_tags(const tag_list& source, tag_list& target);

// set_tag of every source tag, in order.
void set_tags(const tag_list& source, tag_list& target);

// Removes every tag of the group whose key contains the fragment; the others keep their order.
void remove_tags_matching(tag_list& tags, std::string_view group, std::string_view fragment);

}  // namespace meta
