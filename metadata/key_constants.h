// The metadata key constants: groups, TIFF type names and the keys of the groups "system",
// "iptc" and "xmp", by which all code outside the metadata module names metadata items. The
// keys of the groups "exif", "tiff" and "gps" are the names of their tags' rows in the tag
// table: metadata/tag_keys.h.
#pragma once

#include <string_view>

namespace meta::keys {

// Groups
namespace group {
// Each constant is inline constexpr, so every translation unit that includes this header shares
// one definition and can use it in constant expressions; comparing two string_view values compares
// their characters, not their addresses.
inline constexpr std::string_view system = "system";
inline constexpr std::string_view exif = "exif";
inline constexpr std::string_view iptc = "iptc";
inline constexpr std::string_view xmp = "xmp";
inline constexpr std::string_view tiff = "tiff";
inline constexpr std::string_view gps = "gps";
}  // namespace group

// TIFF field type names
namespace type_name {
// These texts are spelled in capitals, as the TIFF field types are named; a comparison against
// them is exact, so "Short" would not equal short_.
inline constexpr std::string_view undefined = "UNDEFINED";
inline constexpr std::string_view ascii = "ASCII";
// The trailing underscore keeps the name clear of the keyword short; long_ below does the same for
// long.
inline constexpr std::string_view short_ = "SHORT";
inline constexpr std::string_view rational = "RATIONAL";
inline constexpr std::string_view srational = "SRATIONAL";
inline constexpr std::string_view long_ = "LONG";
}  // namespace type_name

// Keys of group "system"
namespace system {
// The system keys are labels with spaces and capitals rather than prefixed property paths, and the
// text includes the space, as in "File Name".
inline constexpr std::string_view file_name = "File Name";
inline constexpr std::string_view format = "Format";
inline constexpr std::string_view created_date = "Created Date";
inline constexpr std::string_view modified_date = "Modified Date";
inline constexpr std::string_view last_access_date = "Last Access Date";
inline constexpr std::string_view size = "Size";
// These are distinct texts from xmp_rating and xmp_label below, which carry the "xmp:" prefix.
inline constexpr std::string_view rating = "Rating";
inline constexpr std::string_view label = "Label";
inline constexpr std::string_view color_space = "Color Space";
inline constexpr std::string_view color_profile = "Color Profile";
inline constexpr std::string_view pixel_width = "Pixel Width";
inline constexpr std::string_view pixel_height = "Pixel Height";
}  // namespace system

// Display keys of group "iptc" (the creator-contact entries are XMP paths, used with group "xmp")
namespace iptc {
// Apart from the creator-contact entries, the iptc keys are display labels in title case; some
// contain a hyphen, as in "Province-State".
inline constexpr std::string_view urgency = "Urgency";
inline constexpr std::string_view category = "Category";
inline constexpr std::string_view supplemental_category = "Supplemental Category";
inline constexpr std::string_view people = "People";
inline constexpr std::string_view headline = "Headline";
inline constexpr std::string_view description = "Description";
inline constexpr std::string_view keyword = "Keyword";
inline constexpr std::string_view subject_code = "Subject Code";
inline constexpr std::string_view description_writer = "Description Writer";
inline constexpr std::string_view creator = "Creator";
inline constexpr std::string_view creator_jobtitle = "Creator Jobtitle";
// Each creator-contact key is a path of two steps joined by '/': the structure property first,
// then the field within it, both with the "Iptc4xmpCore:" prefix.
inline constexpr std::string_view creator_contact_ci_adr_extadr =
    "Iptc4xmpCore:CreatorContactInfo/Iptc4xmpCore:CiAdrExtadr";
inline constexpr std::string_view creator_contact_ci_adr_city =
    "Iptc4xmpCore:CreatorContactInfo/Iptc4xmpCore:CiAdrCity";
inline constexpr std::string_view creator_contact_ci_adr_region =
    "Iptc4xmpCore:CreatorContactInfo/Iptc4xmpCore:CiAdrRegion";
inline constexpr std::string_view creator_contact_ci_adr_pcode =
    "Iptc4xmpCore:CreatorContactInfo/Iptc4xmpCore:CiAdrPcode";
inline constexpr std::string_view creator_contact_ci_adr_ctry =
    "Iptc4xmpCore:CreatorContactInfo/Iptc4xmpCore:CiAdrCtry";
inline constexpr std::string_view creator_contact_ci_tel_work =
    "Iptc4xmpCore:CreatorContactInfo/Iptc4xmpCore:CiTelWork";
inline constexpr std::string_view creator_contact_ci_email_work =
    "Iptc4xmpCore:CreatorContactInfo/Iptc4xmpCore:CiEmailWork";
inline constexpr std::string_view creator_contact_ci_url_work =
    "Iptc4xmpCore:CreatorContactInfo/Iptc4xmpCore:CiUrlWork";
// Date and time of creation are separate keys, and the digital pair below is separate again, which
// makes four keys in all.
inline constexpr std::string_view date_created = "Date Created";
inline constexpr std::string_view time_created = "Time Created";
inline constexpr std::string_view digital_date_created = "Digital Date Created";
inline constexpr std::string_view digital_time_created = "Digital Time Created";
inline constexpr std::string_view intellectual_genre = "Intellectual Genre";
// The text itself begins with "IPTC", unlike the neighbouring labels, and it differs from the xmp
// key "Iptc4xmpCore:Scene".
inline constexpr std::string_view iptc_scene = "IPTC Scene";
inline constexpr std::string_view location = "Location";
inline constexpr std::string_view city = "City";
inline constexpr std::string_view province_state = "Province-State";
inline constexpr std::string_view country = "Country";
inline constexpr std::string_view iso_country_code = "ISO Country Code";
inline constexpr std::string_view title = "Title";
inline constexpr std::string_view job_id = "Job ID";
inline constexpr std::string_view instructions = "Instructions";
inline constexpr std::string_view provider = "Provider";
inline constexpr std::string_view source = "Source";
inline constexpr std::string_view copyright_notice = "Copyright Notice";
inline constexpr std::string_view right_usage_terms = "Right Usage Terms";
}  // namespace iptc

// XMP property paths, the keys of group "xmp"
namespace xmp {
// Every key in this namespace is a prefix, a colon and a property name; the constant's name is
// mostly the text lowered and split at its capitals, prefix first, as dc_contributor for
// "dc:contributor".
inline constexpr std::string_view dc_contributor = "dc:contributor";
inline constexpr std::string_view dc_coverage = "dc:coverage";
inline constexpr std::string_view dc_creator = "dc:creator";
inline constexpr std::string_view dc_date = "dc:date";
inline constexpr std::string_view dc_description = "dc:description";
inline constexpr std::string_view dc_format = "dc:format";
inline constexpr std::string_view dc_identifier = "dc:identifier";
inline constexpr std::string_view dc_language = "dc:language";
inline constexpr std::string_view dc_publisher = "dc:publisher";
inline constexpr std::string_view dc_relation = "dc:relation";
inline constexpr std::string_view dc_rights = "dc:rights";
inline constexpr std::string_view dc_source = "dc:source";
inline constexpr std::string_view dc_subject = "dc:subject";
inline constexpr std::string_view dc_title = "dc:title";
inline constexpr std::string_view dc_type = "dc:type";
inline constexpr std::string_view iptc4xmp_core_intellectual_genre =
    "Iptc4xmpCore:IntellectualGenre";
inline constexpr std::string_view iptc4xmp_core_location = "Iptc4xmpCore:Location";
inline constexpr std::string_view iptc4xmp_core_scene = "Iptc4xmpCore:Scene";
inline constexpr std::string_view iptc4xmp_core_subject_code = "Iptc4xmpCore:SubjectCode";
inline constexpr std::string_view iptc4xmp_core_country_code = "Iptc4xmpCore:CountryCode";
// Keys with the "xmp:" prefix are named xmp_ plus the property; the "xmpRights:", "xmpMM:",
// "xmpBJ:" and "xmpTPg:" prefixes become xmp_rights_, xmp_mm_, xmp_bj_ and xmp_t_pg_.
inline constexpr std::string_view xmp_create_date = "xmp:CreateDate";
inline constexpr std::string_view xmp_creator_tool = "xmp:CreatorTool";
inline constexpr std::string_view xmp_identifier = "xmp:Identifier";
inline constexpr std::string_view xmp_label = "xmp:Label";
inline constexpr std::string_view xmp_metadata_date = "xmp:MetadataDate";
inline constexpr std::string_view xmp_modify_date = "xmp:ModifyDate";
inline constexpr std::string_view xmp_nickname = "xmp:Nickname";
inline constexpr std::string_view xmp_rating = "xmp:Rating";
inline constexpr std::string_view xmp_thumbnails = "xmp:Thumbnails";
inline constexpr std::string_view xmp_rights_certificate = "xmpRights:Certificate";
inline constexpr std::string_view xmp_rights_marked = "xmpRights:Marked";
inline constexpr std::string_view xmp_rights_owner = "xmpRights:Owner";
inline constexpr std::string_view xmp_rights_usage_terms = "xmpRights:UsageTerms";
inline constexpr std::string_view xmp_rights_web_statement = "xmpRights:WebStatement";
inline constexpr std::string_view xmp_mm_derived_from = "xmpMM:DerivedFrom";
inline constexpr std::string_view xmp_mm_document_id = "xmpMM:DocumentID";
inline constexpr std::string_view xmp_mm_history = "xmpMM:History";
inline constexpr std::string_view xmp_mm_ingredients = "xmpMM:Ingredients";
inline constexpr std::string_view xmp_mm_instance_id = "xmpMM:InstanceID";
inline constexpr std::string_view xmp_mm_managed_from = "xmpMM:ManagedFrom";
inline constexpr std::string_view xmp_mm_manager = "xmpMM:Manager";
inline constexpr std::string_view xmp_mm_manage_to = "xmpMM:ManageTo";
inline constexpr std::string_view xmp_mm_manage_ui = "xmpMM:ManageUI";
inline constexpr std::string_view xmp_mm_manager_variant = "xmpMM:ManagerVariant";
inline constexpr std::string_view xmp_mm_original_document_id = "xmpMM:OriginalDocumentID";
inline constexpr std::string_view xmp_mm_pantry = "xmpMM:Pantry";
inline constexpr std::string_view xmp_mm_rendition_class = "xmpMM:RenditionClass";
inline constexpr std::string_view xmp_mm_rendition_params = "xmpMM:RenditionParams";
inline constexpr std::string_view xmp_mm_version_id = "xmpMM:VersionID";
inline constexpr std::string_view xmp_mm_versions = "xmpMM:Versions";
inline constexpr std::string_view xmp_bj_job_ref = "xmpBJ:JobRef";
inline constexpr std::string_view xmp_t_pg_colorants = "xmpTPg:Colorants";
inline constexpr std::string_view xmp_t_pg_fonts = "xmpTPg:Fonts";
inline constexpr std::string_view xmp_t_pg_max_page_size = "xmpTPg:MaxPageSize";
inline constexpr std::string_view xmp_t_pg_n_pages = "xmpTPg:NPages";
inline constexpr std::string_view xmp_t_pg_plate_names = "xmpTPg:PlateNames";
// The doubled pdf comes from the prefix followed by the property name PDFVersion.
inline constexpr std::string_view pdf_keywords = "pdf:Keywords";
inline constexpr std::string_view pdf_pdf_version = "pdf:PDFVersion";
inline constexpr std::string_view pdf_producer = "pdf:Producer";
inline constexpr std::string_view pdf_trapped = "pdf:Trapped";
inline constexpr std::string_view photoshop_ancestor_id = "photoshop:AncestorID";
inline constexpr std::string_view photoshop_layer_name = "photoshop:LayerName";
inline constexpr std::string_view photoshop_layer_text = "photoshop:LayerText";
inline constexpr std::string_view photoshop_authors_position = "photoshop:AuthorsPosition";
inline constexpr std::string_view photoshop_caption_writer = "photoshop:CaptionWriter";
inline constexpr std::string_view photoshop_category = "photoshop:Category";
inline constexpr std::string_view photoshop_city = "photoshop:City";
inline constexpr std::string_view photoshop_color_mode = "photoshop:ColorMode";
inline constexpr std::string_view photoshop_country = "photoshop:Country";
inline constexpr std::string_view photoshop_credit = "photoshop:Credit";
inline constexpr std::string_view photoshop_date_created = "photoshop:DateCreated";
inline constexpr std::string_view photoshop_document_ancestors = "photoshop:DocumentAncestors";
inline constexpr std::string_view photoshop_headline = "photoshop:Headline";
inline constexpr std::string_view photoshop_history = "photoshop:History";
inline constexpr std::string_view photoshop_icc_profile = "photoshop:ICCProfile";
inline constexpr std::string_view photoshop_instructions = "photoshop:Instructions";
inline constexpr std::string_view photoshop_source = "photoshop:Source";
inline constexpr std::string_view photoshop_state = "photoshop:State";
inline constexpr std::string_view photoshop_supplemental_categories =
    "photoshop:SupplementalCategories";
inline constexpr std::string_view photoshop_text_layers = "photoshop:TextLayers";
inline constexpr std::string_view photoshop_transmission_reference =
    "photoshop:TransmissionReference";
inline constexpr std::string_view photoshop_urgency = "photoshop:Urgency";
// The crop keys are listed together in the order top, left, bottom, right, followed by angle,
// width, height and units; their order here has no effect on the values.
inline constexpr std::string_view crs_auto_brightness = "crs:AutoBrightness";
inline constexpr std::string_view crs_auto_contrast = "crs:AutoContrast";
inline constexpr std::string_view crs_auto_exposure = "crs:AutoExposure";
inline constexpr std::string_view crs_auto_shadows = "crs:AutoShadows";
inline constexpr std::string_view crs_blue_hue = "crs:BlueHue";
inline constexpr std::string_view crs_blue_saturation = "crs:BlueSaturation";
inline constexpr std::string_view crs_brightness = "crs:Brightness";
inline constexpr std::string_view crs_camera_profile = "crs:CameraProfile";
inline constexpr std::string_view crs_chromatic_aberration_b = "crs:ChromaticAberrationB";
inline constexpr std::string_view crs_chromatic_aberration_r = "crs:ChromaticAberrationR";
inline constexpr std::string_view crs_color_noise_reduction = "crs:ColorNoiseReduction";
inline constexpr std::string_view crs_contrast = "crs:Contrast";
inline constexpr std::string_view crs_crop_top = "crs:CropTop";
inline constexpr std::string_view crs_crop_left = "crs:CropLeft";
inline constexpr std::string_view crs_crop_bottom = "crs:CropBottom";
inline constexpr std::string_view crs_crop_right = "crs:CropRight";
inline constexpr std::string_view crs_crop_angle = "crs:CropAngle";
inline constexpr std::string_view crs_crop_width = "crs:CropWidth";
inline constexpr std::string_view crs_crop_height = "crs:CropHeight";
inline constexpr std::string_view crs_crop_units = "crs:CropUnits";
inline constexpr std::string_view crs_exposure = "crs:Exposure";
inline constexpr std::string_view crs_green_hue = "crs:GreenHue";
inline constexpr std::string_view crs_green_saturation = "crs:GreenSaturation";
inline constexpr std::string_view crs_has_crop = "crs:HasCrop";
inline constexpr std::string_view crs_has_settings = "crs:HasSettings";
inline constexpr std::string_view crs_luminance_smoothing = "crs:LuminanceSmoothing";
inline constexpr std::string_view crs_raw_file_name = "crs:RawFileName";
inline constexpr std::string_view crs_red_hue = "crs:RedHue";
inline constexpr std::string_view crs_red_saturation = "crs:RedSaturation";
inline constexpr std::string_view crs_saturation = "crs:Saturation";
inline constexpr std::string_view crs_shadows = "crs:Shadows";
inline constexpr std::string_view crs_shadow_tint = "crs:ShadowTint";
inline constexpr std::string_view crs_sharpness = "crs:Sharpness";
inline constexpr std::string_view crs_temperature = "crs:Temperature";
inline constexpr std::string_view crs_tint = "crs:Tint";
inline constexpr std::string_view crs_tone_curve = "crs:ToneCurve";
inline constexpr std::string_view crs_tone_curve_name = "crs:ToneCurveName";
inline constexpr std::string_view crs_version = "crs:Version";
inline constexpr std::string_view crs_vignette_amount = "crs:VignetteAmount";
inline constexpr std::string_view crs_vignette_midpoint = "crs:VignetteMidpoint";
inline constexpr std::string_view crs_white_balance = "crs:WhiteBalance";
// These "tiff:" texts are keys of group xmp; the tiff group's own keys are tag-table row names, so
// a tiff_ constant here is not a tiff-group key.
inline constexpr std::string_view tiff_artist = "tiff:Artist";
inline constexpr std::string_view tiff_bits_per_sample = "tiff:BitsPerSample";
inline constexpr std::string_view tiff_compression = "tiff:Compression";
inline constexpr std::string_view tiff_copyright = "tiff:Copyright";
inline constexpr std::string_view tiff_date_time = "tiff:DateTime";
inline constexpr std::string_view tiff_image_description = "tiff:ImageDescription";
inline constexpr std::string_view tiff_image_length = "tiff:ImageLength";
inline constexpr std::string_view tiff_image_width = "tiff:ImageWidth";
inline constexpr std::string_view tiff_make = "tiff:Make";
inline constexpr std::string_view tiff_model = "tiff:Model";
inline constexpr std::string_view tiff_orientation = "tiff:Orientation";
inline constexpr std::string_view tiff_photometric_interpretation =
    "tiff:PhotometricInterpretation";
inline constexpr std::string_view tiff_planar_configuration = "tiff:PlanarConfiguration";
inline constexpr std::string_view tiff_primary_chromaticities = "tiff:PrimaryChromaticities";
inline constexpr std::string_view tiff_reference_black_white = "tiff:ReferenceBlackWhite";
inline constexpr std::string_view tiff_resolution_unit = "tiff:ResolutionUnit";
inline constexpr std::string_view tiff_samples_per_pixel = "tiff:SamplesPerPixel";
inline constexpr std::string_view tiff_software = "tiff:Software";
inline constexpr std::string_view tiff_transfer_function = "tiff:TransferFunction";
inline constexpr std::string_view tiff_white_point = "tiff:WhitePoint";
inline constexpr std::string_view tiff_x_resolution = "tiff:XResolution";
inline constexpr std::string_view tiff_y_resolution = "tiff:YResolution";
inline constexpr std::string_view tiff_y_cb_cr_coefficients = "tiff:YCbCrCoefficients";
inline constexpr std::string_view tiff_y_cb_cr_positioning = "tiff:YCbCrPositioning";
inline constexpr std::string_view tiff_y_cb_cr_sub_sampling = "tiff:YCbCrSubSampling";
// Likewise, the "exif:GPS" texts are XMP paths for group xmp and are separate from the gps group's
// tag-table keys.
inline constexpr std::string_view exif_gps_altitude_ref = "exif:GPSAltitudeRef";
inline constexpr std::string_view exif_gps_altitude = "exif:GPSAltitude";
inline constexpr std::string_view exif_gps_latitude_ref = "exif:GPSLatitudeRef";
inline constexpr std::string_view exif_gps_latitude = "exif:GPSLatitude";
inline constexpr std::string_view exif_gps_longitude_ref = "exif:GPSLongitudeRef";
inline constexpr std::string_view exif_gps_longitude = "exif:GPSLongitude";
// The prefix is written in capitals as "DICOM:", and the constant names lower it to dicom_.
inline constexpr std::string_view dicom_patient_name = "DICOM:PatientName";
inline constexpr std::string_view dicom_patient_id = "DICOM:PatientID";
inline constexpr std::string_view dicom_patient_sex = "DICOM:PatientSex";
inline constexpr std::string_view dicom_patient_dob = "DICOM:PatientDOB";
inline constexpr std::string_view dicom_study_id = "DICOM:StudyID";
inline constexpr std::string_view dicom_study_physician = "DICOM:StudyPhysician";
inline constexpr std::string_view dicom_study_date_time = "DICOM:StudyDateTime";
inline constexpr std::string_view dicom_study_description = "DICOM:StudyDescription";
inline constexpr std::string_view dicom_series_number = "DICOM:SeriesNumber";
inline constexpr std::string_view dicom_series_modality = "DICOM:SeriesModality";
inline constexpr std::string_view dicom_series_date_time = "DICOM:SeriesDateTime";
inline constexpr std::string_view dicom_series_description = "DICOM:SeriesDescription";
inline constexpr std::string_view dicom_equipment_institution = "DICOM:EquipmentInstitution";
inline constexpr std::string_view dicom_equipment_manufacturer = "DICOM:EquipmentManufacturer";
// The zenta keys carry the "zenta:" prefix; two of them, "zenta:notes" and "zenta:sharpness",
// start their property with a lowercase letter, and the texts must be used exactly as spelled.
inline constexpr std::string_view zenta_version = "zenta:Version";
inline constexpr std::string_view zenta_develop_raw = "zenta:DevelopRaw";
// kv_flag is the only key here with the "kv:" prefix.
inline constexpr std::string_view kv_flag = "kv:Flag";
inline constexpr std::string_view zenta_notes = "zenta:notes";
inline constexpr std::string_view zenta_note_title = "zenta:NoteTitle";
inline constexpr std::string_view zenta_note_top = "zenta:NoteTop";
inline constexpr std::string_view zenta_note_left = "zenta:NoteLeft";
inline constexpr std::string_view zenta_note_width = "zenta:NoteWidth";
inline constexpr std::string_view zenta_note_height = "zenta:NoteHeight";
// The zenta crop set has angle, top, left, width and height, with no bottom, right or units key as
// the crs set has.
inline constexpr std::string_view zenta_crop_angle = "zenta:CropAngle";
inline constexpr std::string_view zenta_crop_top = "zenta:CropTop";
inline constexpr std::string_view zenta_crop_left = "zenta:CropLeft";
inline constexpr std::string_view zenta_crop_width = "zenta:CropWidth";
inline constexpr std::string_view zenta_crop_height = "zenta:CropHeight";
// These are similar in name to crs keys, but the texts differ in prefix and sometimes in property
// name, as "zenta:RedHueAngle" against "crs:RedHue".
inline constexpr std::string_view zenta_temperature = "zenta:Temperature";
inline constexpr std::string_view zenta_tint = "zenta:Tint";
inline constexpr std::string_view zenta_contrast = "zenta:Contrast";
inline constexpr std::string_view zenta_exposure = "zenta:Exposure";
inline constexpr std::string_view zenta_shadows = "zenta:Shadows";
inline constexpr std::string_view zenta_highlights = "zenta:Highlights";
inline constexpr std::string_view zenta_saturation = "zenta:Saturation";
// Six colours (red, green, blue, cyan, magenta and yellow) each have a hue-angle key and a
// saturation key, twelve keys in all.
inline constexpr std::string_view zenta_red_hue_angle = "zenta:RedHueAngle";
inline constexpr std::string_view zenta_red_saturation = "zenta:RedSaturation";
inline constexpr std::string_view zenta_green_hue_angle = "zenta:GreenHueAngle";
inline constexpr std::string_view zenta_green_saturation = "zenta:GreenSaturation";
inline constexpr std::string_view zenta_blue_hue_angle = "zenta:BlueHueAngle";
inline constexpr std::string_view zenta_blue_saturation = "zenta:BlueSaturation";
inline constexpr std::string_view zenta_cyan_hue_angle = "zenta:CyanHueAngle";
inline constexpr std::string_view zenta_cyan_saturation = "zenta:CyanSaturation";
inline constexpr std::string_view zenta_magenta_hue_angle = "zenta:MagentaHueAngle";
inline constexpr std::string_view zenta_magenta_saturation = "zenta:MagentaSaturation";
inline constexpr std::string_view zenta_yellow_hue_angle = "zenta:YellowHueAngle";
inline constexpr std::string_view zenta_yellow_saturation = "zenta:YellowSaturation";
inline constexpr std::string_view zenta_vignette_amount = "zenta:VignetteAmount";
inline constexpr std::string_view zenta_vignette_midpoint = "zenta:VignetteMidpoint";
inline constexpr std::string_view zenta_sharpness = "zenta:sharpness";
inline constexpr std::string_view zenta_color_noise_reduction = "zenta:ColorNoiseReduction";
inline constexpr std::string_view zenta_style = "zenta:Style";
}  // namespace xmp

}  // namespace meta::keys
