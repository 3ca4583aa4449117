// The date reconciliation of the metadata writer: one ISO 8601 value becomes the Exif date
// text and sub-seconds, the IIM date and time, and the XMP date property of its kind.
#include <cstdio>
#include <string>

#include "formats/tiff_tags.h"
#include "foundation/log.h"
#include "metadata/iso8601.h"
#include "metadata/key_constants.h"
#include "metadata/tag_table.h"
#include "metadata/writer/tag_tokens.h"
#include "metadata/writer/writer_blocks.h"
#include "metadata/xmp/xmp_namespaces.h"

namespace meta {
namespace {

namespace tiff_tag = formats::tiff_tag;
namespace ki = keys::iptc;

// One date kind: the directory and tags of its Exif date and sub-seconds, its IIM date and time
// dataset numbers, and its XMP property.
struct date_kind {
    int directory;
    std::uint16_t date_tag;
    std::uint16_t sub_sec_tag;
    int iim_date;  // 0: none
    int iim_time;
    std::string_view xmp_namespace;
    const char* xmp_name;
};

const date_kind* kind_of(int selector) {
    static const date_kind kinds[] = {
        {tiff_exif, tiff_tag::date_time_original, tiff_tag::sub_sec_time_original,
         iptc_dataset_number(ki::date_created), iptc_dataset_number(ki::time_created),
         xmp_ns::photoshop, "DateCreated"},
        {tiff_exif, tiff_tag::date_time_digitized, tiff_tag::sub_sec_time_digitized,
         iptc_dataset_number(ki::digital_date_created),
         iptc_dataset_number(ki::digital_time_created), xmp_ns::xmp, "CreateDate"},
        {tiff_main, tiff_tag::date_time, tiff_tag::sub_sec_time, 0, 0, xmp_ns::xmp, "ModifyDate"},
    };
    // Selectors 1, 2 and 4 pick the original, digitised and modify dates; any other selector has
    // no kind, and reconcile_date then does nothing.
    switch (selector) {
        case 1:
            return &kinds[0];
        case 2:
            return &kinds[1];
        case 4:
            return &kinds[2];
        default:
            return nullptr;
    }
}

// The fixed sample values that the tokens "RIGHT" and "WRONG" stand for.
struct sample {
    const char* exif;
    const char* iim_date;
    const char* xmp;
};
sample sample_of(int selector, bool right) {
    switch (selector) {
        case 1:
            return right
                       ? sample{"2001:01:01 01:11:11", "20020101", "2003-01-01T03:11:11.311+01:00"}
                       : sample{"1991:01:01 01:11:11", "19920101", "1993-01-01T03:11:11.311+01:00"};
        case 2:
            return right
                       ? sample{"2001:02:02 01:22:22", "20020202", "2003-02-02T03:22:22.322+02:00"}
                       : sample{"1991:02:02 01:22:22", "19920202", "1993-02-02T03:22:22.322+02:00"};
        default:
            return right ? sample{"2001:03:03 01:33:33", nullptr, "2003-03-03T03:33:33.333+03:00"}
                         : sample{"1991:03:03 01:33:33", nullptr, "1993-03-03T03:33:33.333+03:00"};
    }
}
const char* sample_sub_sec(int selector) {
    return selector == 1 ? "111" : selector == 2 ? "122" : "133";
}
const char* sample_iim_time(int selector) {
    return selector == 1 ? "021111+0100" : "022222+0200";
}

// printf of integers into a text sized to fit.
template <typename... Args>
std::string format(const char* layout, Args... args) {
    // The first call only measures; the string gets room for the terminating NUL, which is dropped
    // after the second call. A failing or empty layout gives an empty string.
    const int n = std::snprintf(nullptr, 0, layout, args...);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), layout, args...);
    out.pop_back();
    return out;
}

}  // namespace

// Only the first word of value is used. Returns false only when the XMP toolkit refuses the value;
// a text that is not an ISO 8601 date is warned about and skipped with true.
bool reconcile_date(writer_blocks& b, std::string value, int selector) {
    const date_kind* kind = kind_of(selector);
    if (!kind) return true;
    std::string token;
    take_token(token, value);

    std::string exif_text, sub_sec, iim_date, iim_time, xmp_text;
    bool delete_iim_time = false;
    // The sample tokens fill every field from fixed texts instead of parsing.
    if (token == "RIGHT" || token == "WRONG") {
        const sample s = sample_of(selector, token == "RIGHT");
        exif_text = s.exif;
        sub_sec = sample_sub_sec(selector);
        if (kind->iim_date) {
            iim_date = s.iim_date;
            iim_time = sample_iim_time(selector);
        }
        xmp_text = s.xmp;
    } else {
        iso_date_time d;
        if (!parse_iso8601(token, d) || !d.has_date) {
            osb::log(osb::log_level::warning, "metadata", "  ** Date must be in ISO 8601 form.");
            return true;
        }
        // The token's length tells how much of the date was given, and the Exif text keeps its
        // fixed 19-character form with blanks for the missing parts: "2020-05" (7) becomes
        // "2020:05:     :  :  ", and "2020-05-17T08:30" (16) gets blank seconds. Any other length
        // writes the full date and time.
        switch (token.size()) {
            case 10:
                exif_text = format("%04d:%02d:%02d   :  :  ", d.year, d.month, d.day);
                break;
            case 7:
                exif_text = format("%04d:%02d:     :  :  ", d.year, d.month);
                break;
            case 4:
                exif_text = format("%04d:  :     :  :  ", d.year);
                break;
            case 16:
                exif_text =
                    format("%04d:%02d:%02d %02d:%02d:  ", d.year, d.month, d.day, d.hour, d.minute);
                break;
            default:
                exif_text = format("%04d:%02d:%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour,
                                   d.minute, d.second);
        }
        // Sub-seconds are the nanoseconds as nine digits with trailing zeros cut, so 311000000
        // gives "311"; a zero fraction leaves sub_sec empty, which removes the tag below.
        if (d.nanosecond != 0) {
            sub_sec = format("%09d", d.nanosecond);
            while (sub_sec.size() > 1 && sub_sec.back() == '0') sub_sec.pop_back();
        }
        if (kind->iim_date) {
            iim_date = format("%04d%02d%02d", d.year, d.month, d.day);
            // Only a token longer than a bare date carries a time: "2021-06-01T10:20:30+02:00"
            // gives "102030+0200". A date-only token removes the IIM time instead.
            if (token.size() > 10) {
                iim_time = d.has_time_zone
                               ? format("%02d%02d%02d%c%02d%02d", d.hour, d.minute, d.second,
                                        d.zone_sign < 0 ? '-' : '+', d.zone_hour, d.zone_minute)
                               : format("%02d%02d%02d", d.hour, d.minute, d.second);
            } else {
                delete_iim_time = true;
            }
        }
        // XMP takes the token as given, keeping its precision and zone.
        xmp_text = token;
    }

    tiff_block& exif = b.need_exif();
    // The date text goes to the kind's directory, but sub-seconds always go to the Exif directory,
    // even for the modify date, whose text is in the main directory.
    exif.set_ascii(kind->directory, kind->date_tag, exif_text);
    // Removing what may not be there: either way it is gone; index -1 never fails.
    if (sub_sec.empty())
        (void)exif.remove(tiff_exif, kind->sub_sec_tag);
    else
        exif.set_ascii(tiff_exif, kind->sub_sec_tag, sub_sec);
    // The modify date has no IIM datasets, so only the other two kinds touch the IIM block.
    if (kind->iim_date) {
        iptc_block& iptc = b.need_iptc();
        (void)iptc.set_text(static_cast<std::uint8_t>(kind->iim_date), iim_date, -1);
        if (delete_iim_time)
            (void)iptc.remove(static_cast<std::uint8_t>(kind->iim_time));
        else
            (void)iptc.set_text(static_cast<std::uint8_t>(kind->iim_time), iim_time, -1);
    }
    if (!b.need_xmp().set_property(kind->xmp_namespace, kind->xmp_name, xmp_text)) {
        osb::logf(osb::log_level::warning, "metadata", "  ** XMP toolkit refused the date %s.",
                  xmp_text.c_str());
        return false;
    }
    return true;
}

}  // namespace meta
