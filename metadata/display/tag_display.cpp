// The display value of a tag: a mixed value as it stands, otherwise the text of the
// formatter of the tag's group.
#include "metadata/display/exif_display.h"
#include "metadata/display/iptc_xmp_display.h"
#include "metadata/display/tiff_gps_display.h"
#include "metadata/key_constants.h"
#include "metadata/tag.h"

namespace meta {

std::string tag::display_value() const
{
    namespace g = keys::group;
    if (is_mixed_value(value))
        return value;
    if (group == g::exif)
        return format_exif_value(key, value);
    if (group == g::iptc)
        return format_iptc_value(key, value);
    if (group == g::gps)
        return format_gps_value(key, value);
    if (group == g::tiff)
        return format_tiff_value(key, value);
    if (group == g::xmp)
        return format_xmp_value(key, value);
    return value;
}

const tag* find_tag_display(const tag_list& tags, std::string_view group, std::string_view key,
                            std::string& out)
{
    const tag* found = find_tag(tags, group, key);
    if (found)
        out = found->display_value();
    return found;
}

}  // namespace meta
