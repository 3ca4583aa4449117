/*
 * Holds the 90-row label table, which gives each metadata section title and field an id, a
 * translation key, an English label and, for the IPTC rows, an English help text. The English
 * texts are compile-time literals. english_table copies them into label_entry rows and adds the
 * code-list site to three help texts, and table() keeps the result in a function-local static
 * built on first use. Translations overwrite rows in place through label_table_entry, and
 * init_label_table restores English. IPTC keys reach a row through the label id of their IIM
 * dataset row, XMP paths through the xmp_rows list, and the text functions fall back from help to
 * label to the key itself.
 */
#include "metadata/display/label_table.h"

#include <array>
#include <span>

#include "metadata/key_constants.h"
#include "metadata/tag_table.h"

namespace meta {
namespace {

// Where the country codes named in a help text are published.
constexpr std::string_view country_codes_site = "https://www.iso.org/iso-3166-country-codes.html";

// The texts of one row; the views point at string literals, which live for the whole program.
struct row_text {
    std::string_view key;
    std::string_view label;
    std::string_view help;
};

// Row ids are positions in the table: Exif rows 0 to 20, GPS rows 21 to 55, IPTC rows 56 to 89.
// Adding a row means raising this count. Inserting a row shifts every later id, and the xmp_rows
// ids, the IIM dataset table's label column and the three help-text ids in english_table all rely
// on those ids.
constexpr int row_count = 90;

// Built once, on the first call; the rows are in id order, so the Nth initializer is row N.
const std::array<row_text, row_count>& english_rows()
{
    // If fewer than row_count rows are listed, the rest keep empty texts; listing more would not
    // compile.
    static const std::array<row_text, row_count> rows = {{
        // Exif
        {"str_meta_exif_shoot_setting", "Shoot Setting", ""},
        {"str_meta_exif_date_time", "Date & Time", ""},
        {"str_meta_exif_camera", "Camera", ""},
        {"str_meta_exif_other", "Other", ""},
        {"str_meta_exif_dimension", "Dimension", ""},
        {"str_meta_exif_exposure", "Exposure", ""},
        {"str_meta_exif_exposure_bias", "Exposure Bias", ""},
        {"str_meta_exif_iso_speed_rating", "ISO Speed Rating", ""},
        {"str_meta_exif_flash", "Flash", ""},
        {"str_meta_exif_exposure_program", "Exposure Program", ""},
        {"str_meta_exif_metering_mode", "Metering Mode", ""},
        {"str_meta_exif_focal_length", "Focal Length", ""},
        {"str_meta_exif_white_balance", "White Balance", ""},
        {"str_meta_exif_color_space", "Color Space", ""},
        {"str_meta_exif_orientation", "Orientation", ""},
        {"str_meta_exif_date_time_original", "Date Time Original", ""},
        {"str_meta_exif_date_time_digitized", "Date Time Digitized", ""},
        {"str_meta_exif_make", "Make", ""},
        {"str_meta_exif_model", "Model", ""},
        {"str_meta_exif_artist", "Artist", ""},
        {"str_meta_exif_software", "Software", ""},
        // GPS
        {"str_meta_gps_coordinate", "Coordinate", ""},
        {"str_meta_gps_latitude_hemisphere", "Latitude Hemisphere", ""},
        {"str_meta_gps_latitude", "Latitude", ""},
        {"str_meta_gps_longitude_hemisphere", "Longitude Hemisphere", ""},
        {"str_meta_gps_longitude", "Longitude", ""},
        {"str_meta_gps_altitude_reference", "Altitude Reference", ""},
        {"str_meta_gps_altitude", "Altitude", ""},
        {"str_meta_gps_map_datum", "Map Datum", ""},
        {"str_meta_gps_information", "Information", ""},
        {"str_meta_gps_version_id", "Version id", ""},
        {"str_meta_gps_time_stamp", "Time stamp", ""},
        {"str_meta_gps_date_stamp", "Date stamp", ""},
        {"str_meta_gps_satellites", "Satellites", ""},
        {"str_meta_gps_status", "Status", ""},
        {"str_meta_gps_measure_mode", "Measure Mode", ""},
        {"str_meta_gps_data_degree_precision", "Data Degree Precision", ""},
        {"str_meta_gps_processing_method", "Processing method", ""},
        {"str_meta_gps_area_information", "Area information", ""},
        {"str_meta_gps_differential", "Differential", ""},
        {"str_meta_gps_speed_receiver_movement", "Speed of GPS receiver movement", ""},
        {"str_meta_gps_speed_unit", "Speed Unit", ""},
        {"str_meta_gps_speed", "Speed", ""},
        {"str_meta_gps_direction_receiver_movement", "Direction of GPS receiver movement", ""},
        {"str_meta_track_reference", "Track Reference", ""},
        {"str_meta_gps_track", "Track", ""},
        {"str_meta_gps_image_direction_title", "Image Direction", ""},
        {"str_meta_gps_image_direction_reference", "Image Direction Reference", ""},
        {"str_meta_gps_image_direction", "Image Direction", ""},
        {"str_meta_gps_destination_point", "Destination Point", ""},
        {"str_meta_gps_bearing_destination_point", "Bearing to the destination point", ""},
        {"str_meta_gps_bearing_reference", "Bearing Reference", ""},
        {"str_meta_gps_bearing", "Bearing", ""},
        {"str_meta_gps_distance_destination_point", "Distance to the destination point", ""},
        {"str_meta_gps_distance_reference", "Distance Reference", ""},
        {"str_meta_gps_distance", "Distance", ""},
        // IPTC
        {"str_meta_iptc_content_title", "Content",
         "Describes the visual content of the photograph."},
        {"str_meta_iptc_headline", "Headline",
         "A headline is a brief publishable synopsis/summary of the contents of the "
         "photograph."},
        {"str_meta_iptc_description", "Description",
         "Describes the who, what and why of what is happening in this photograph, including "
         "the names of the people shown."},
        {"str_meta_iptc_keywords", "Keywords",
         "Enter any number of keywords, terms or phrases that describe the content of the "
         "photograph, separated by commas."},
        {"str_meta_iptc_subject_code", "IPTC Subject Code",
         "Specifies one or more subjects from the IPTC Subject NewsCodes taxonomy to "
         "categorize the photograph. The codes are listed at "},
        {"str_meta_iptc_description_writer", "Description Writer",
         "Enter the name of the person involved in writing, editing or correcting the "
         "description of the photograph."},
        {"str_meta_iptc_contact_title", "Contact",
         "Tells how to reach the creator of the photograph."},
        {"str_meta_iptc_creator", "Creator",
         "Enter the name of the person who created the photograph, usually the photographer."},
        {"str_meta_iptc_creator_job_title", "Creator's Job Title",
         "Enter the job title of the photographer. The use of this field assumes that the "
         "Creator field is filled in."},
        {"str_meta_iptc_adress", "Address",
         "Enter the address of the creator: the street name and number, or a post office box."},
        {"str_meta_iptc_city", "City", "Enter the city of the creator's address."},
        {"str_meta_iptc_state_province", "State/Province",
         "Enter the state or province of the creator's address."},
        {"str_meta_iptc_postal_code", "Postal Code",
         "Enter the postal code of the creator's address."},
        {"str_meta_iptc_country_territory", "Country/Territory",
         "Enter the country of the creator's address."},
        {"str_meta_iptc_phone", "Phone",
         "Enter the work phone number of the creator, with the international country code."},
        {"str_meta_iptc_email", "E-Mail", "Enter the work e-mail address of the creator."},
        {"str_meta_iptc_website", "Website", "Enter the web address of the creator."},
        {"str_meta_iptc_image_title", "Image",
         "Describes when and where the photograph was taken."},
        {"str_meta_iptc_date_created", "Date Created",
         "Enter the date on which the photograph was taken. Available formats DD/MM/YYYY or "
         "DD/MM/YYYY HH:MM or DD/MM/YYYY HH:MM:SS."},
        {"str_meta_iptc_intellectual_genre", "Intellectual Genre",
         "Describes the nature, intellectual or journalistic characteristic of the "
         "photograph, such as feature, profile or obituary."},
        {"str_meta_iptc_scene", "IPTC Scene",
         "Describes the scene of the photograph with one or more codes from the IPTC Scene "
         "NewsCodes. The codes are listed at "},
        {"str_meta_iptc_location", "Location",
         "Enter the name of a sublocation shown in the photograph: a place within the city, "
         "such as a district or a landmark."},
        {"str_meta_iptc_image_city", "City",
         "Enter the name of the city shown in the photograph."},
        {"str_meta_iptc_image_state_province", "State/Province",
         "Enter the name of the state or province shown in the photograph."},
        {"str_meta_iptc_image_country", "Country/Territory",
         "Enter the full name of the country shown in the photograph."},
        {"str_meta_iptc_iso_country_code", "ISO Country Code",
         "Enter the two- or three-letter code of the country shown in the photograph. The "
         "codes are listed at "},
        {"str_meta_iptc_status_title", "Status",
         "Tells who owns the photograph, how it may be used and how it is tracked."},
        {"str_meta_iptc_title", "Title",
         "Enter a short name for the photograph, for example its file name or a reference."},
        {"str_meta_iptc_job_identifier", "Job Identifier",
         "Enter a number or identifier needed for workflow control or tracking."},
        {"str_meta_iptc_instructions", "Instructions",
         "Enter information about embargoes or other restrictions not covered by the Rights "
         "Usage Terms field."},
        {"str_meta_iptc_provider", "Provider",
         "Enter the name of the person or company who provides the photograph, not "
         "necessarily the owner or creator."},
        {"str_meta_iptc_source", "Source",
         "Enter the name of the person or company who holds the copyright or the original "
         "of the photograph."},
        {"str_meta_iptc_copyright_notice", "Copyright Notice",
         "Enter a notice that names the current owner of the copyright of the photograph."},
        {"str_meta_iptc_rights_usage_terms", "Rights Usage Terms",
         "Enter the instructions on how the photograph may legally be used."},
    }};
    return rows;
}

// The English rows; the help texts of the code-list fields end with the list's address.
std::array<label_entry, row_count> english_table()
{
    // Value-initialized rows, each filled from the literal row at the same position.
    std::array<label_entry, row_count> rows;
    const auto& english = english_rows();
    for (int id = 0; id < row_count; ++id) {
        label_entry& e = rows[static_cast<std::size_t>(id)];
        const row_text& t = english[static_cast<std::size_t>(id)];
        // The stored id equals the position, so label_table_entry(id).id == id.
        e.id = id;
        e.key = t.key;
        e.label = t.label;
        // Copied into an owned string, so the appends below and later translations never touch the
        // literals.
        e.help = t.help;
    }
    // Rows 60 and 76 are the subject code and scene fields, whose help texts end with "The codes
    // are listed at "; the site and a full stop complete the sentence.
    for (int id : {60, 76})
        rows[static_cast<std::size_t>(id)].help.append(newscodes_site).append(".");
    // Row 81 is the ISO country code field, completed the same way with the country code site.
    rows[81].help.append(country_codes_site).append(".");
    return rows;
}

std::array<label_entry, row_count>& table()
{
    // Built from english_table at the first call of any function that reaches the table. The array
    // object then stays in place, so pointers returned by the lookups stay valid for the life of
    // the program.
    static std::array<label_entry, row_count> rows = english_table();
    return rows;
}

// Maps an XMP property path to a row id. The list below is searched in order, and the first equal
// path wins.
struct key_row {
    std::string_view key;
    int id;
};

namespace ki = keys::iptc;
namespace kx = keys::xmp;

// The IPTC fields' rows are the label column of the IIM dataset table (tag_table.h).
constexpr key_row xmp_rows[] = {
    {kx::photoshop_headline, 57},
    {kx::dc_description, 58},
    {kx::dc_subject, 59},
    {kx::iptc4xmp_core_subject_code, 60},
    {kx::photoshop_caption_writer, 61},
    {kx::dc_creator, 63},
    {kx::photoshop_authors_position, 64},
    {ki::creator_contact_ci_adr_extadr, 65},
    {ki::creator_contact_ci_adr_city, 66},
    {ki::creator_contact_ci_adr_region, 67},
    {ki::creator_contact_ci_adr_pcode, 68},
    {ki::creator_contact_ci_adr_ctry, 69},
    {ki::creator_contact_ci_tel_work, 70},
    {ki::creator_contact_ci_email_work, 71},
    {ki::creator_contact_ci_url_work, 72},
    {kx::iptc4xmp_core_intellectual_genre, 75},
    {kx::iptc4xmp_core_scene, 76},
    {kx::iptc4xmp_core_location, 77},
    {kx::photoshop_city, 78},
    {kx::photoshop_state, 79},
    {kx::photoshop_country, 80},
    {kx::iptc4xmp_core_country_code, 81},
    {kx::dc_title, 83},
    {kx::photoshop_transmission_reference, 84},
    {kx::photoshop_instructions, 85},
    {kx::photoshop_credit, 86},
    {kx::photoshop_source, 87},
    {kx::dc_rights, 88},
    {kx::xmp_rights_usage_terms, 89},
};

// A DICOM property path and its English name. These names have no row, id or help text, so only
// xmp_label_text uses them.
struct dicom_name {
    std::string_view path;
    std::string_view label;
};

// Fourteen DICOM names, checked only after xmp_rows; three of these paths are also formatted as
// dates in format_xmp_value.
constexpr dicom_name dicom_labels[] = {
    {kx::dicom_patient_name, "Patient Name"},
    {kx::dicom_patient_id, "Patient ID"},
    {kx::dicom_patient_sex, "Patient Sex"},
    {kx::dicom_patient_dob, "Patient Date of Bird"},
    {kx::dicom_study_id, "Study ID"},
    {kx::dicom_study_physician, "Study Physician"},
    {kx::dicom_study_date_time, "Study Date"},
    {kx::dicom_study_description, "Study Description"},
    {kx::dicom_series_number, "Series Number"},
    {kx::dicom_series_modality, "Series Modality"},
    {kx::dicom_series_date_time, "Series Date"},
    {kx::dicom_series_description, "Series Description"},
    {kx::dicom_equipment_institution, "Equipment Institution"},
    {kx::dicom_equipment_manufacturer, "Equipment Manufacturer"},
};

// Linear scan over the given rows; the returned pointer points into the static table, not into
// rows.
const label_entry* find_row(std::span<const key_row> rows, std::string_view key)
{
    for (const key_row& r : rows)
        if (r.key == key)
            return &label_table_entry(r.id);
    return nullptr;
}

// Help text first, then label, then the key. Each case returns a copy, so the caller can keep it
// after a translation changes the row.
std::string help_or_label(const label_entry* row, std::string_view key)
{
    if (!row)
        return std::string(key);
    // A row with an empty help text, such as any Exif or GPS row, falls back to its label.
    return row->help.empty() ? row->label : row->help;
}

}  // namespace

// Assigns a fresh English table over the whole array, discarding every translated label and help
// text; entry addresses do not change.
void init_label_table() { table() = english_table(); }

// Goes through table(), so the first call of this function also builds the English rows before
// returning one.
label_entry& label_table_entry(int id) { return table()[static_cast<std::size_t>(id)]; }

// Row ids run from 0 to 89, so this is 89 while row_count is 90.
int label_table_last_id() { return row_count - 1; }

const label_entry* find_iptc_label(std::string_view key)
{
    // The IIM dataset table holds each dataset's row id in its label column. no_label marks
    // datasets that have no row, and those get nullptr just like unknown keys.
    const tag_row* row = find_iptc_dataset(key);
    return row != nullptr && row->label != no_label ? &label_table_entry(row->label) : nullptr;
}

// Only the paths in xmp_rows have a row; DICOM paths and all other paths give nullptr.
const label_entry* find_xmp_label(std::string_view path) { return find_row(xmp_rows, path); }

std::string iptc_label_text(std::string_view key)
{
    const label_entry* row = find_iptc_label(key);
    // Returns a copy of the label, which is the translated one if a translation has written to the
    // row.
    return row ? row->label : std::string(key);
}

std::string iptc_help_text(std::string_view key)
{
    // The IIM dataset table is consulted for the key, so the fallback is the same key text that
    // iptc_label_text returns.
    return help_or_label(find_iptc_label(key), key);
}

std::string xmp_label_text(std::string_view path)
{
    // A row label takes precedence. A DICOM path is not in xmp_rows, so it reaches the loop below.
    if (const label_entry* row = find_xmp_label(path))
        return row->label;
    // Linear search for an exact path match; the first DICOM entry with that path gives the name.
    for (const dicom_name& d : dicom_labels)
        if (d.path == path)
            return std::string(d.label);
    return std::string(path);
}

std::string xmp_help_text(std::string_view path)
{
    // DICOM paths have no row here, so their help text is the path itself, not their DICOM name.
    return help_or_label(find_xmp_label(path), path);
}

}  // namespace meta
