/*
 * Routes an edited (group, key, value) into a tag list. A lookup table of thirty-one rows maps
 * IPTC and XMP keys to fixed setters, and each setter calls add_tag once for every (group, key)
 * pair it lists, so one edit can add the same value under both an IPTC and an XMP name. A key
 * without a row is added once, as given, with different trailing flags. A separate list of
 * fourteen XMP DICOM paths limits which DICOM fields can be set and fixes the slot order in which
 * they are read back.
 */
#include "metadata/tag_setters.h"

#include <algorithm>

#include "metadata/key_constants.h"

namespace meta {
namespace {

namespace g = keys::group;
namespace ik = keys::iptc;
namespace xk = keys::xmp;

// One lookup row: an edit whose group and key both equal the row's goes to setter. The row key
// need not be the setter's only tag, so an XMP-side key can also bring in its IPTC twin.
struct setter_row {
    std::string_view group;
    std::string_view key;
    // Points at one of the namespace-scope setters above. Rows may share a setter: both
    // date-created rows use date_created, which adds only the IPTC date-created tag.
    const tag_setter* setter;
};

// Builds a setter that adds exactly one (group, key) tag, for fields that have no twin.
tag_setter one(std::string_view group, std::string_view key) {
    return tag_setter({{group, key}});
}

// The setters, each listing the tags it adds.
const tag_setter creator = one(g::iptc, ik::creator);
const tag_setter authors_position = one(g::xmp, xk::photoshop_authors_position);
// These contact fields take their key constants from the iptc set but are placed in group "xmp",
// in both the setter and its row, so the lookup and the added tag agree.
const tag_setter contact_extadr = one(g::xmp, ik::creator_contact_ci_adr_extadr);
const tag_setter contact_city = one(g::xmp, ik::creator_contact_ci_adr_city);
const tag_setter contact_region = one(g::xmp, ik::creator_contact_ci_adr_region);
const tag_setter contact_pcode = one(g::xmp, ik::creator_contact_ci_adr_pcode);
const tag_setter contact_ctry = one(g::xmp, ik::creator_contact_ci_adr_ctry);
const tag_setter contact_tel = one(g::xmp, ik::creator_contact_ci_tel_work);
const tag_setter contact_email = one(g::xmp, ik::creator_contact_ci_email_work);
const tag_setter contact_url = one(g::xmp, ik::creator_contact_ci_url_work);
const tag_setter date_created = one(g::iptc, ik::date_created);
const tag_setter genre = one(g::xmp, xk::iptc4xmp_core_intellectual_genre);
const tag_setter scene = one(g::xmp, xk::iptc4xmp_core_scene);
const tag_setter location = one(g::xmp, xk::iptc4xmp_core_location);
const tag_setter city = one(g::xmp, xk::photoshop_city);
const tag_setter state = one(g::xmp, xk::photoshop_state);
const tag_setter country = one(g::xmp, xk::photoshop_country);
const tag_setter country_code = one(g::xmp, xk::iptc4xmp_core_country_code);
// A two-pair setter adds its tags in list order, so editing the XMP headline adds the IPTC
// headline first and the XMP one second, both with the same value.
const tag_setter headline({{g::iptc, ik::headline}, {g::xmp, xk::photoshop_headline}});
const tag_setter description({{g::iptc, ik::description}, {g::xmp, xk::dc_description}});
const tag_setter subject({{g::iptc, ik::keyword}, {g::xmp, xk::dc_subject}});
const tag_setter subject_code = one(g::xmp, xk::iptc4xmp_core_subject_code);
const tag_setter caption_writer({{g::iptc, ik::description_writer},
                                 {g::xmp, xk::photoshop_caption_writer}});
// Here the XMP tag comes first and is added before the IPTC title; usage_terms below has the same
// order.
const tag_setter title({{g::xmp, xk::dc_title}, {g::iptc, ik::title}});
const tag_setter transmission({{g::iptc, ik::job_id},
                               {g::xmp, xk::photoshop_transmission_reference}});
const tag_setter instructions({{g::iptc, ik::instructions}, {g::xmp, xk::photoshop_instructions}});
const tag_setter credit({{g::iptc, ik::provider}, {g::xmp, xk::photoshop_credit}});
const tag_setter source({{g::iptc, ik::source}, {g::xmp, xk::photoshop_source}});
const tag_setter rights = one(g::xmp, xk::dc_rights);
const tag_setter usage_terms({{g::xmp, xk::xmp_rights_usage_terms},
                              {g::iptc, ik::right_usage_terms}});

// Scanned front to back by find_tag_setter, so the first matching row wins. For each twin pair
// only the XMP-side key has a row: set_tag("xmp", photoshop headline key, v) adds both tags, while
// set_tag("iptc", headline key, v) finds no row and adds the IPTC tag alone.
const setter_row rows[] = {
    {g::iptc, ik::creator, &creator},
    {g::iptc, ik::date_created, &date_created},
    {g::xmp, xk::photoshop_authors_position, &authors_position},
    {g::xmp, ik::creator_contact_ci_adr_extadr, &contact_extadr},
    {g::xmp, ik::creator_contact_ci_adr_city, &contact_city},
    {g::xmp, ik::creator_contact_ci_adr_region, &contact_region},
    {g::xmp, ik::creator_contact_ci_adr_pcode, &contact_pcode},
    {g::xmp, ik::creator_contact_ci_adr_ctry, &contact_ctry},
    {g::xmp, ik::creator_contact_ci_tel_work, &contact_tel},
    {g::xmp, ik::creator_contact_ci_email_work, &contact_email},
    {g::xmp, ik::creator_contact_ci_url_work, &contact_url},
    {g::xmp, xk::photoshop_date_created, &date_created},
    {g::xmp, xk::iptc4xmp_core_intellectual_genre, &genre},
    {g::xmp, xk::iptc4xmp_core_scene, &scene},
    {g::xmp, xk::iptc4xmp_core_location, &location},
    {g::xmp, xk::photoshop_city, &city},
    {g::xmp, xk::photoshop_state, &state},
    {g::xmp, xk::photoshop_country, &country},
    {g::xmp, xk::iptc4xmp_core_country_code, &country_code},
    {g::xmp, xk::photoshop_headline, &headline},
    {g::xmp, xk::dc_description, &description},
    {g::xmp, xk::dc_subject, &subject},
    {g::xmp, xk::iptc4xmp_core_subject_code, &subject_code},
    {g::xmp, xk::photoshop_caption_writer, &caption_writer},
    {g::xmp, xk::dc_title, &title},
    {g::xmp, xk::photoshop_transmission_reference, &transmission},
    {g::xmp, xk::photoshop_instructions, &instructions},
    {g::xmp, xk::photoshop_credit, &credit},
    {g::xmp, xk::photoshop_source, &source},
    {g::xmp, xk::dc_rights, &rights},
    {g::xmp, xk::xmp_rights_usage_terms, &usage_terms},
};

}  // namespace

// Position i in this list is slot i of the array that get_dicom_fields fills, so reordering the
// list moves values between slots.
const std::array<std::string_view, 14> dicom_paths = {
    xk::dicom_patient_name,
    xk::dicom_patient_id,
    xk::dicom_patient_sex,
    xk::dicom_patient_dob,
    xk::dicom_study_id,
    xk::dicom_study_physician,
    xk::dicom_study_date_time,
    xk::dicom_study_description,
    xk::dicom_series_number,
    xk::dicom_series_modality,
    xk::dicom_series_date_time,
    xk::dicom_series_description,
    xk::dicom_equipment_institution,
    xk::dicom_equipment_manufacturer,
};

void tag_setter::operator()(tag_list& tags, std::string_view value) const {
    // Adds one tag per listed pair, in list order, each with the same value and the trailing flags
    // 1, 1. An empty list adds nothing.
    for (const auto& [group, key] : adds_) add_tag(tags, "", group, key, value, "", 1, 1);
}

const tag_setter* find_tag_setter(std::string_view group, std::string_view key) {
    // Any group other than iptc or xmp returns nullptr without scanning the rows.
    if (group != g::iptc && group != g::xmp) return nullptr;
    for (const setter_row& row : rows)
        if (row.group == group && row.key == key) return row.setter;
    return nullptr;
}

// A key with a row gets every tag its setter lists. Any other key gets exactly one tag under the
// given group and key, with the trailing flags 1, 0. The result never depends on the input.
bool set_tag(tag_list& tags, std::string_view group, std::string_view key, std::string_view value) {
    if (const tag_setter* setter = find_tag_setter(group, key))
        (*setter)(tags, value);
    else
        add_tag(tags, "", group, key, value, "", 1, 0);
    return true;
}

void set_dicom_field(tag_list& tags, std::string_view path, std::string_view value) {
    // A path outside dicom_paths is ignored silently. A listed path is added under group "xmp"
    // with the same arguments a setter passes.
    if (std::find(dicom_paths.begin(), dicom_paths.end(), path) != dicom_paths.end())
        add_tag(tags, "", g::xmp, path, value, "", 1, 1);
}

void get_dicom_fields(const tag_list& tags, std::array<std::string, 14>& out) {
    // Looks each path up in group "xmp" and writes its display value into out[i]. Slots whose tag
    // is missing keep what the caller put there, so a caller that wants blanks must clear out
    // first.
    for (std::size_t i = 0; i < dicom_paths.size(); ++i)
        if (const tag* t = find_tag(tags, g::xmp, dicom_paths[i])) out[i] = t->display_value();
}

}  // namespace meta
