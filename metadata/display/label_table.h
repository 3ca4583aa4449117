// The label table of the metadata sections: for each section title and field an id, a
// translation key, an English label and (for the IPTC fields) an English help text, with
// lookups by IPTC display key and XMP property path.
#pragma once

#include <string>
#include <string_view>

namespace meta {

// Where the IPTC publishes its code lists (subject, genre, scene); help texts name it.
inline constexpr std::string_view newscodes_site = "https://www.iptc.org/standards/newscodes/";

struct label_entry {
    int id = 0;
    std::string key;    // "str_meta_..."; also the element name in the translation file
    std::string label;  // English label
    std::string help;   // English help text; empty in the Exif and GPS rows
};

// (Re)builds all rows in English. The table is built on first use; translations replace
// labels and help texts through label_table_entry.
void init_label_table();

// The row of id, writable; ids run from 0 to label_table_last_id () and are not checked.
label_entry& label_table_entry(int id);
int label_table_last_id();

// The row of an IPTC display key or an XMP property path, or nullptr.
const label_entry* find_iptc_label(std::string_view key);
const label_entry* find_xmp_label(std::string_view path);

// The row's label; the key itself when there is no row.
std::string iptc_label_text(std::string_view key);
// The row's help text, its label when the help text is empty; the key itself without a row.
std::string iptc_help_text(std::string_view key);
// The row's label, else the DICOM field name, else the path itself.
std::string xmp_label_text(std::string_view path);
// The row's help text, its label when the help text is empty; the path itself without a row.
std::string xmp_help_text(std::string_view path);

}  // namespace meta
