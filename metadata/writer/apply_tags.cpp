// Application of the caller's tags to the writer's blocks, tag by tag: the reconciled kinds
// of information first (description, rights, creator, keywords, dates, orientation), then
// what the tag's group names (IIM datasets, XMP properties, Exif and GPS fields), and the
// Exif user comment.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "formats/tiff_tags.h"
#include "foundation/log.h"
#include "metadata/key_constants.h"
#include "metadata/number_scan.h"
#include "metadata/tag_keys.h"
#include "metadata/tag_table.h"
#include "metadata/writer/tag_tokens.h"
#include "metadata/writer/writer_blocks.h"
#include "metadata/xmp/exempi.h"
#include "metadata/xmp/xmp_namespaces.h"
#include "metadata/xmp/xmp_toolkit.h"

namespace meta {
namespace {

namespace tiff_tag = formats::tiff_tag;
namespace ki = keys::iptc;
namespace ke = keys::exif;
namespace kg = keys::gps;

// The IIM datasets that the reconciled kinds of information write.
constexpr std::uint8_t iim_keywords = iptc_dataset_number(ki::keyword);
constexpr std::uint8_t iim_by_line = iptc_dataset_number(ki::creator);
constexpr std::uint8_t iim_copyright = iptc_dataset_number(ki::copyright_notice);
constexpr std::uint8_t iim_caption = iptc_dataset_number(ki::description);

// Lowercases only ASCII A to Z, byte by byte, so other bytes pass through unchanged whatever the
// locale; for example "DateTimeOriginal" becomes "datetimeoriginal".
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return out;
}

bool is_one_of(std::string_view s, std::initializer_list<std::string_view> options) {
    return std::find(options.begin(), options.end(), s) != options.end();
}

// Logs the toolkit's last error under the given name and always returns false, so a caller can
// write "ok || toolkit_refused(...)" and hand the failure back as its own result.
bool toolkit_refused(std::string_view what) {
    const auto e = exempi::last_error();
    osb::logf(osb::log_level::warning, "metadata", "  ** XMP toolkit refused %.*s: #%ld %.*s",
              static_cast<int>(what.size()), what.data(), e.id, static_cast<int>(e.message.size()),
              e.message.data());
    return false;
}

// --- The reconciled kinds of information ----------------------------------------------

bool reconcile_description(writer_blocks& b, const std::string& value) {
    // Writes the same text to Exif ImageDescription in the main directory, to the IIM caption and
    // to the default-language item of dc:description, so all three blocks agree; only the XMP step
    // can make the result false.
    b.need_exif().set_ascii(tiff_main, tiff_tag::image_description, value);
    // Index -1 (the one value) never fails.
    (void)b.need_iptc().set_text(iim_caption, value, -1);
    return b.need_xmp().set_default_text(xmp_ns::dc, "description", value) ||
           toolkit_refused("dc:description");
}

bool reconcile_rights(writer_blocks& b, const std::string& value) {
    b.need_exif().set_ascii(tiff_main, tiff_tag::copyright, value);
    // Index -1 (the one value) never fails.
    (void)b.need_iptc().set_text(iim_copyright, value, -1);
    return b.need_xmp().set_default_text(xmp_ns::dc, "rights", value) ||
           toolkit_refused("dc:rights");
}

// The creator is replaced, not added to: the Exif Artist and every IIM by-line dataset are removed
// first, and dc:creator is deleted and rebuilt with the value as its single item.
bool reconcile_creator(writer_blocks& b, const std::string& value) {
    tiff_block& exif = b.need_exif();
    // Removing what may not be there: either way it is gone; index -1 never fails.
    (void)exif.remove(tiff_main, tiff_tag::artist);
    exif.set_ascii(tiff_main, tiff_tag::artist, value);
    iptc_block& iptc = b.need_iptc();
    (void)iptc.remove(iim_by_line);
    (void)iptc.set_text(iim_by_line, value, -1);
    xmp_packet& xmp = b.need_xmp();
    return (xmp.delete_property(xmp_ns::dc, "creator") &&
            xmp.append_item(xmp_ns::dc, "creator", value, true)) ||
           toolkit_refused("dc:creator");
}

// Rebuilds an XMP array from scratch by deleting the property and then appending each item in
// order; an empty list leaves the property deleted. The first toolkit failure stops the loop and
// is logged under the property name.
bool set_bag(xmp_packet& xmp, std::string_view ns, std::string_view name,
             const std::vector<std::string>& items) {
    if (!xmp.delete_property(ns, name)) return toolkit_refused(name);
    for (const std::string& item : items)
        if (!xmp.append_item(ns, name, item, false)) return toolkit_refused(name);
    return true;
}

// The keywords are split into items, all IIM keyword datasets are dropped, and the items are
// rewritten at indexes 0, 1, 2 and so on, so each set_text appends right after the previous one;
// dc:subject receives the same items.
bool reconcile_keywords(writer_blocks& b, const std::string& value) {
    const std::vector<std::string> items = split_list(value);
    iptc_block& iptc = b.need_iptc();
    (void)iptc.remove(iim_keywords);
    // The next index after the last never fails.
    for (std::size_t i = 0; i < items.size(); ++i)
        (void)iptc.set_text(iim_keywords, items[i], static_cast<int>(i));
    return set_bag(b.need_xmp(), xmp_ns::dc, "subject", items);
}

bool reconcile_orientation(writer_blocks& b, std::string value) {
    // A value that is not read as a number, or that lies outside 1 to 8, is refused before any
    // Exif block is created.
    const auto n = take_number(value);
    if (!n || *n < 1 || *n > 8) {
        osb::log(osb::log_level::warning, "metadata", "  ** Orientation must be 1 to 8.");
        return false;
    }
    tiff_block& exif = b.need_exif();
    exif.set_short(tiff_main, tiff_tag::orientation, static_cast<std::uint16_t>(*n));
    // The thumbnail directory's orientation is updated only when it already has one, so a
    // thumbnail without the tag still gets none.
    if (exif.find(tiff_thumbnail, tiff_tag::orientation))
        exif.set_short(tiff_thumbnail, tiff_tag::orientation, static_cast<std::uint16_t>(*n));
    return true;
}

// Step by step: true when the key named one of the reconciled kinds (the result then says
// whether it went well).
std::optional<bool> reconcile(writer_blocks& b, const std::string& key, const std::string& value) {
    const std::string k = lower(key);
    if (key == "Description" || is_one_of(k, {"description", "imagedescription"}))
        return reconcile_description(b, value);
    // Rights is matched only by these two exact spellings, not case-insensitively.
    if (key == "Copyright Notice" || key == "dc:rights") return reconcile_rights(b, value);
    if (key == "Creator" || key == "Artist" || is_one_of(k, {"creator", "artist"}))
        return reconcile_creator(b, value);
    if (key == "Keyword" || is_one_of(k, {"keywords", "subject"}))
        return reconcile_keywords(b, value);
    // Each date kind passes its own code to reconcile_date: 1 for the creation-date keys, 2 for
    // the digitized ones and 4 for the modification ones.
    if (is_one_of(k, {"c-date", "datetimeoriginal", "date created", "datecreated"}))
        return reconcile_date(b, value, 1);
    if (is_one_of(k, {"d-date", "datetimedigitized", "digital date created", "createdate"}))
        return reconcile_date(b, value, 2);
    if (is_one_of(k, {"m-date", "datetime", "modifydate"})) return reconcile_date(b, value, 4);
    if (k == "orientation") return reconcile_orientation(b, value);
    // No match: apply_tag then goes on to the group's own handling.
    return std::nullopt;
}

// --- Group "iptc" ---------------------------------------------------------------------

void apply_iptc(writer_blocks& b, const std::string& key, const std::string& value) {
    // The datasets written as they are; the others are reconciled above or not written.
    static constexpr std::string_view written[] = {
        ki::headline,
        ki::subject_code,
        ki::description_writer,
        ki::creator_jobtitle,
        ki::intellectual_genre,
        ki::location,
        ki::city,
        ki::province_state,
        ki::country,
        ki::iso_country_code,
        ki::title,
        ki::job_id,
        ki::instructions,
        ki::provider,
        ki::source,
    };
    // Keys outside the list are ignored without a warning; the reconciled ones among them have
    // already been written by reconcile before apply_tag calls this.
    if (std::find(std::begin(written), std::end(written), key) == std::end(written)) return;
    // The dataset number comes from the IIM tag table, looked up by the same key.
    const tag_row* dataset = find_iptc_dataset(key);
    // Index -1 (the one value) never fails.
    (void)b.need_iptc().set_text(static_cast<std::uint8_t>(dataset->number), value, -1);
}

// --- Group "xmp" ----------------------------------------------------------------------

std::optional<std::string> namespace_of(std::string_view prefix) {
    // The fixed prefixes map to constant URIs, zenta and kv get theirs from functions, and any
    // other prefix falls back to registered_namespace; the caller treats an empty URI as unknown.
    static constexpr std::pair<std::string_view, std::string_view> known[] = {
        {"xmp", xmp_ns::xmp},
        {"Iptc4xmpCore", xmp_ns::iptc_core},
        {"dc", xmp_ns::dc},
        {"photoshop", xmp_ns::photoshop},
        {"xmpRights", xmp_ns::xmp_rights},
        {"DICOM", xmp_ns::dicom},
    };
    for (const auto& [p, uri] : known)
        if (prefix == p) return std::string(uri);
    if (prefix == "zenta") return zenta_namespace_uri();
    if (prefix == "kv") return kv_namespace_uri();
    return registered_namespace(prefix);
}

bool apply_xmp(writer_blocks& b, const std::string& key, std::string value) {
    const auto colon = key.find(':');
    // A key without a prefix:name shape (no colon, or nothing before or after it) is skipped as a
    // success. For example, "dc:title" splits at 2 into "dc" and "title".
    if (colon == std::string::npos || colon == 0 || colon + 1 == key.size()) return true;
    const std::string prefix = key.substr(0, colon);
    const std::string name = key.substr(colon + 1);
    const auto ns = namespace_of(prefix);
    if (!ns || ns->empty()) {
        osb::logf(osb::log_level::warning, "metadata",
                  "  ** Unknown XMP prefix \"%s\": \"%s\" skipped.", prefix.c_str(), key.c_str());
        return true;
    }
    xmp_packet& xmp = b.need_xmp();
    // These properties are arrays: the value is split into items and the array is rebuilt.
    if (is_one_of(key, {"Iptc4xmpCore:SubjectCode", "dc:subject", "zenta:notes"}))
        return set_bag(xmp, *ns, name, split_list(value));
    // These are language alternatives, set through their default-language item.
    if (is_one_of(key, {"xmpRights:UsageTerms", "dc:title"}))
        return xmp.set_default_text(*ns, name, value) || toolkit_refused(key);
    // reconcile does not match "dc:description", so it is reconciled here, which writes Exif and
    // IIM as well.
    if (key == "dc:description") return reconcile_description(b, value);
    if (key == "dc:rights")
        return true;  // made a language alternative by the reconciliation already
    if (key == "xmp:Rating") {
        std::string token;
        // Only the token that take_token reads from the value is stored as the rating.
        take_token(token, value);
        return xmp.set_property(*ns, name, token) || toolkit_refused(key);
    }
    // kv:Flag registers its namespace under the kv prefix first. An empty value deletes the flag
    // instead of storing an empty string, while a non-empty value falls through to the plain set.
    if (key == "kv:Flag") {
        xmp_register_namespace(ns->c_str(), "kv", nullptr);
        if (value.empty()) return xmp.delete_property(*ns, name) || toolkit_refused(key);
    }
    return xmp.set_property(*ns, name, value) || toolkit_refused(key);
}

// --- Group "exif" ---------------------------------------------------------------------

// "n/d" with two non-negative integers.
std::optional<std::pair<std::uint32_t, std::uint32_t>> read_rational(std::string_view value) {
    std::array<double, 2> v{};
    std::size_t end = 0;
    // Both numbers must be found and neither may be negative; the doubles are then truncated to
    // unsigned 32-bit values, so "1/250" gives {1, 250}.
    if (scan_numbers(value, "%d/%d", v, &end) != 2 || v[0] < 0 || v[1] < 0) return std::nullopt;
    return std::pair{static_cast<std::uint32_t>(v[0]), static_cast<std::uint32_t>(v[1])};
}

bool apply_exif(writer_blocks& b, const std::string& key, std::string value) {
    // Make and Model replace any existing main-directory entry and always succeed.
    if (key == ke::make || key == ke::model) {
        const std::uint16_t tag = key == ke::make ? tiff_tag::make : tiff_tag::model;
        tiff_block& exif = b.need_exif();
        // Removing what may not be there: either way it is gone.
        (void)exif.remove(tiff_main, tag);
        exif.set_ascii(tiff_main, tag, value);
        return true;
    }
    static constexpr std::pair<std::string_view, std::uint16_t> rationals[] = {
        {ke::exposure_time, tiff_tag::exposure_time},
        {ke::f_number, tiff_tag::f_number},
        {ke::focal_length, tiff_tag::focal_length},
    };
    // Each rational key is parsed as n/d and stored as one rational in the Exif sub-directory,
    // replacing any earlier entry; a malformed value is logged and fails without touching the
    // block.
    for (const auto& [name, tag] : rationals) {
        if (key != name) continue;
        const auto r = read_rational(value);
        if (!r) {
            osb::logf(osb::log_level::warning, "metadata", "  ** %s must be a fraction n/d.",
                      key.c_str());
            return false;
        }
        tiff_block& exif = b.need_exif();
        // Removing what may not be there: either way it is gone.
        (void)exif.remove(tiff_exif, tag);
        const std::pair<std::uint32_t, std::uint32_t> one[] = {*r};
        exif.set_rationals(tiff_exif, tag, one);
        return true;
    }
    if (key == ke::iso_speed_ratings) {
        const auto n = take_number(value);
        if (!n) {
            osb::log(osb::log_level::warning, "metadata", "  ** ISOSpeedRatings must be a number.");
            return false;
        }
        tiff_block& exif = b.need_exif();
        // Removing what may not be there: either way it is gone.
        (void)exif.remove(tiff_exif, tiff_tag::iso_speed_ratings);
        // The value is clamped to 65535 so it fits the 16-bit field; for example, 100000 is stored
        // as 65535.
        exif.set_short(tiff_exif, tiff_tag::iso_speed_ratings,
                       static_cast<std::uint16_t>(std::min(*n, 65535u)));
    }
    // Exif keys not listed above fall through to success.
    return true;
}

// --- Group "gps" ----------------------------------------------------------------------

bool apply_gps(writer_blocks& b, const std::string& key, std::string value) {
    static constexpr std::pair<std::string_view, std::uint16_t> refs[] = {
        {kg::gps_latitude_ref, gps_tag_number(kg::gps_latitude_ref)},
        {kg::gps_longitude_ref, gps_tag_number(kg::gps_longitude_ref)}};
    static constexpr std::pair<std::string_view, std::uint16_t> angles[] = {
        {kg::gps_latitude, gps_tag_number(kg::gps_latitude)},
        {kg::gps_longitude, gps_tag_number(kg::gps_longitude)}};
    // Only the first token of the value is parsed, while value itself stays whole. Angle keys give
    // XMP the full value; the refs and the altitude give it the token.
    std::string first = value;
    std::string word;
    take_token(word, first);
    const std::string name = key;

    // Each GPS key is written both to the Exif GPS directory and to the XMP exif namespace under
    // the same key name.
    for (const auto& [k, tag] : refs)
        if (key == k) {
            b.need_exif().set_ascii(tiff_gps, tag, word);
            return b.need_xmp().set_property(xmp_ns::exif, name, word) || toolkit_refused(key);
        }
    for (const auto& [k, tag] : angles)
        if (key == k) {
            std::array<double, 3> v{};
            // An angle needs three non-negative numbers for degrees, minutes and seconds, with
            // seconds below 2^32 so the cast fits. Each is stored over 1 and the cast truncates
            // fractions, so 29.6 seconds becomes 29/1.
            if (scan_numbers(word, "%d,%d,%f", v) != 3 || v[0] < 0 || v[1] < 0 || v[2] < 0 ||
                v[2] >= 4294967296.0) {
                osb::logf(osb::log_level::warning, "metadata",
                          "  ** %s must read degrees,minutes,seconds.", key.c_str());
                return false;
            }
            const std::pair<std::uint32_t, std::uint32_t> dms[] = {
                {static_cast<std::uint32_t>(v[0]), 1},
                {static_cast<std::uint32_t>(v[1]), 1},
                {static_cast<std::uint32_t>(v[2]), 1}};
            b.need_exif().set_rationals(tiff_gps, tag, dms);
            return b.need_xmp().set_property(xmp_ns::exif, name, value) || toolkit_refused(key);
        }
    if (key == kg::gps_altitude) {
        std::array<double, 1> v{};
        // Altitude is kept in hundredths over a denominator of 100, so 12.345 becomes 1234/100.
        // The bound keeps the numerator within signed 32 bits, and the negated comparison also
        // refuses NaN.
        if (scan_numbers(word, "%f", v) != 1 || !(std::fabs(v[0]) * 100.0 < 2147483647.0)) {
            osb::log(osb::log_level::warning, "metadata", "  ** GPSAltitude must be a number.");
            return false;
        }
        b.need_exif().set_srational(tiff_gps, gps_tag_number(kg::gps_altitude),
                                    static_cast<std::int32_t>(v[0] * 100.0), 100);
        return b.need_xmp().set_property(xmp_ns::exif, name, word) || toolkit_refused(key);
    }
    // Other GPS keys are ignored as a success.
    return true;
}

// --- The user comment -----------------------------------------------------------------

void apply_user_comment(writer_blocks& b, std::string value) {
    std::string form;
    // The first token names the form. After leading whitespace is skipped, the text is either a
    // double-quoted string, in which "" stands for one quote and the first lone quote ends it, or
    // else the next token.
    take_token(form, value);
    value.erase(0, value.find_first_not_of(" \t\n\r") == std::string::npos
                       ? value.size()
                       : value.find_first_not_of(" \t\n\r"));
    std::string text;
    // For example, "say ""hi""" yields say "hi"; a string with no closing quote runs to the end.
    if (!value.empty() && value[0] == '"') {
        for (std::size_t i = 1; i < value.size(); ++i) {
            if (value[i] != '"') {
                text += value[i];
            } else if (i + 1 < value.size() && value[i + 1] == '"') {
                text += '"';
                ++i;
            } else {
                break;
            }
        }
    } else {
        take_token(text, value);
    }

    std::vector<std::uint8_t> bytes;
    // The eight-byte character-code prefix comes first: ASCII followed by three zero bytes, then
    // the text bytes unchanged.
    if (form == "ASCII") {
        bytes = {'A', 'S', 'C', 'I', 'I', 0, 0, 0};
        bytes.insert(bytes.end(), text.begin(), text.end());
    } else if (is_one_of(form, {"BE-BOM", "BE+BOM", "LE-BOM", "LE+BOM"})) {
        // The form is read as B or L for byte order, then - or + for without or with a byte-order
        // mark. Each text byte becomes one 16-bit unit with a zero high byte, so 'A' is 00 41
        // big-endian and 41 00 little-endian.
        const bool big = form[0] == 'B';
        bytes = {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0};
        if (form[2] == '+') {
            bytes.push_back(big ? 0xFE : 0xFF);
            bytes.push_back(big ? 0xFF : 0xFE);
        }
        for (unsigned char c : text) {
            bytes.push_back(big ? 0 : c);
            bytes.push_back(big ? c : 0);
        }
    } else {
        // An unknown form writes nothing, and apply_tag still reports success for the tag.
        osb::log(osb::log_level::warning, "metadata", "  ** Need to tell endianness and BOMness");
        return;
    }
    b.need_exif().set_undefined(tiff_exif, tiff_tag::user_comment, bytes);
}

}  // namespace

// Each need_* creates its block empty on first use and returns the same block afterwards, so a
// block comes into being only when some call needs it.
tiff_block& writer_blocks::need_exif() {
    if (!exif) exif.emplace();
    return *exif;
}

iptc_block& writer_blocks::need_iptc() {
    if (!iptc) iptc.emplace();
    return *iptc;
}

xmp_packet& writer_blocks::need_xmp() {
    if (!xmp) xmp.emplace();
    return *xmp;
}

bool apply_tag(writer_blocks& b, const tag& t) {
    // User comments skip the group check and the reconciliation.
    if (t.group == "usercomment") {
        apply_user_comment(b, t.value);
        return true;
    }
    // Group "all" passes this check but has no group step, so only the reconciliation applies to
    // it.
    if (!is_one_of(t.group, {"gps", "exif", "iptc", "xmp", "all"})) {
        osb::logf(osb::log_level::warning, "metadata", "** Unrecognized data form: \"%s\".",
                  t.group.c_str());
        return false;
    }
    // Reconciliation runs first for every accepted group and its failure stops the tag; a success
    // or no match goes on to the group step. This is why dc:rights in group xmp is reconciled here
    // and then skipped by apply_xmp.
    if (const auto done = reconcile(b, t.key, t.value); done && !*done) return false;
    // The iptc step has no result, so an iptc tag can fail only through the reconciliation.
    if (t.group == "iptc")
        apply_iptc(b, t.key, t.value);
    else if (t.group == "xmp")
        return apply_xmp(b, t.key, t.value);
    else if (t.group == "exif")
        return apply_exif(b, t.key, t.value);
    else if (t.group == "gps")
        return apply_gps(b, t.key, t.value);
    return true;
}

}  // namespace meta
