/*
 * Fills IPTC panel fields from a tag list, taking each from an XMP property or an IIM dataset. A
 * field_source names one source; read fetches it, and field tries a preferred source before a
 * fallback. A source marked join reads an XMP array through join_array_items, whose items are
 * keyed as the property name plus "[1]", "[2]" and so on. An output that no source fills keeps its
 * content.
 */
#include "metadata/display/iptc_views.h"

#include "metadata/key_constants.h"

namespace meta {
namespace {

namespace g = keys::group;
namespace ki = keys::iptc;
namespace kx = keys::xmp;

// One source of a field: the display value of a tag, or the joined items of an XMP array.
struct field_source {
    std::string_view group;
    std::string_view key;
    // join selects join_array_items instead of the tag's display value.
    bool join = false;
};

field_source xmp(std::string_view key) { return {g::xmp, key, false}; }
field_source xmp_join(std::string_view key) { return {g::xmp, key, true}; }
field_source iptc(std::string_view key) { return {g::iptc, key, false}; }

bool read(const tag_list& tags, const field_source& s, std::string& out)
{
    // A plain source takes the tag's display text; find_tag_display returns null when the tag is
    // missing.
    if (!s.join)
        return find_tag_display(tags, s.group, s.key, out) != nullptr;
    // A joined source needs a tag under the array's own key; without it no items are read.
    if (!find_tag(tags, s.group, s.key))
        return false;
    out = join_array_items(tags, s.group, s.key);
    return true;
}

// The first source, else the fallback.
void field(const tag_list& tags, std::string& out, const field_source& first, const field_source& fallback)
{
    // When the first source exists its text wins even if empty; the fallback is read only when the
    // first is missing.
    if (!read(tags, first, out))
        read(tags, fallback, out);
}

}  // namespace

std::string join_array_items(const tag_list& tags, std::string_view group, std::string_view key)
{
    std::string joined;
    // Items are looked up from index 1 and the loop stops at the first missing index, so "a" at
    // [1] and "b" at [2] give "a, b", and an item at [3] with no [2] is never reached.
    for (int i = 1;; ++i) {
        const tag* item =
            find_tag(tags, group, std::string(key) + "[" + std::to_string(i) + "]");
        if (!item)
            break;
        if (i > 1)
            joined += ", ";
        joined += item->value;
    }
    // With no items, or only empty ones, the text is the display value of the key itself, left
    // empty if it has none.
    if (joined.empty())
        find_tag_display(tags, group, key, joined);
    return joined;
}

void get_iptc_contact(const tag_list& tags, std::string& creator, std::string& job_title,
                      std::string& address, std::string& city, std::string& region,
                      std::string& postal_code, std::string& country, std::string& phone,
                      std::string& email, std::string& web_site)
{
    // The creator alone prefers the dataset to the property.
    field(tags, creator, iptc(ki::creator), xmp_join(kx::dc_creator));
    field(tags, job_title, xmp(kx::photoshop_authors_position), iptc(ki::creator_jobtitle));
    // The contact details come only from XMP, with no IIM fallback.
    read(tags, xmp(ki::creator_contact_ci_adr_extadr), address);
    read(tags, xmp(ki::creator_contact_ci_adr_city), city);
    read(tags, xmp(ki::creator_contact_ci_adr_region), region);
    read(tags, xmp(ki::creator_contact_ci_adr_pcode), postal_code);
    read(tags, xmp(ki::creator_contact_ci_adr_ctry), country);
    read(tags, xmp(ki::creator_contact_ci_tel_work), phone);
    read(tags, xmp(ki::creator_contact_ci_email_work), email);
    read(tags, xmp(ki::creator_contact_ci_url_work), web_site);
}

void get_iptc_content(const tag_list& tags, std::string& headline, std::string& description,
                      std::string& keywords, std::string& subject_code,
                      std::string& description_writer)
{
    field(tags, headline, xmp(kx::photoshop_headline), iptc(ki::headline));
    field(tags, description, xmp_join(kx::dc_description), iptc(ki::description));

    // The XMP subjects, or else (also when they join to nothing) every IIM keyword.
    std::string subjects;
    // Empty XMP subjects count as missing here, unlike in field.
    if (!read(tags, xmp_join(kx::dc_subject), subjects) || subjects.empty()) {
        std::string joined;
        bool any = false;
        // IIM keywords are repeated datasets, so every tag with the key is joined in list order.
        for (const tag& t : tags) {
            if (t.group != g::iptc || t.key != ki::keyword)
                continue;
            if (any)
                joined += ", ";
            joined += t.value;
            any = true;
        }
        // keywords is replaced when a keyword was found or the XMP subject tag exists, so an empty
        // subject property with no keywords empties it; otherwise it is left as it was.
        if (any || find_tag(tags, g::xmp, kx::dc_subject))
            keywords = joined;
    } else {
        keywords = subjects;
    }

    field(tags, subject_code, xmp_join(kx::iptc4xmp_core_subject_code), iptc(ki::subject_code));
    field(tags, description_writer, xmp(kx::photoshop_caption_writer),
          iptc(ki::description_writer));
}

void get_iptc_image(const tag_list& tags, std::string& date_created, std::string& genre,
                    std::string& scene, std::string& location, std::string& city,
                    std::string& state, std::string& country, std::string& country_code)
{
    // The creation date, like the creator, prefers the IIM dataset.
    field(tags, date_created, iptc(ki::date_created), xmp(kx::photoshop_date_created));
    field(tags, genre, xmp(kx::iptc4xmp_core_intellectual_genre), iptc(ki::intellectual_genre));
    field(tags, scene, xmp_join(kx::iptc4xmp_core_scene), iptc(ki::iptc_scene));
    field(tags, location, xmp(kx::iptc4xmp_core_location), iptc(ki::location));
    field(tags, city, xmp(kx::photoshop_city), iptc(ki::city));
    field(tags, state, xmp(kx::photoshop_state), iptc(ki::province_state));
    field(tags, country, xmp(kx::photoshop_country), iptc(ki::country));
    field(tags, country_code, xmp(kx::iptc4xmp_core_country_code), iptc(ki::iso_country_code));
}

void get_iptc_status(const tag_list& tags, std::string& title, std::string& job_id,
                     std::string& instructions, std::string& provider, std::string& source,
                     std::string& copyright_notice, std::string& usage_terms)
{
    field(tags, title, xmp_join(kx::dc_title), iptc(ki::title));
    field(tags, job_id, xmp(kx::photoshop_transmission_reference), iptc(ki::job_id));
    field(tags, instructions, xmp(kx::photoshop_instructions), iptc(ki::instructions));
    field(tags, provider, xmp(kx::photoshop_credit), iptc(ki::provider));
    field(tags, source, xmp(kx::photoshop_source), iptc(ki::source));
    field(tags, copyright_notice, xmp_join(kx::dc_rights), iptc(ki::copyright_notice));
    field(tags, usage_terms, xmp_join(kx::xmp_rights_usage_terms), iptc(ki::right_usage_terms));
}

}  // namespace meta
