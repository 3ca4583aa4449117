// The settings of an ingest (where files go, how they are named, what comes along) and the
// building of its work items: one item per source, with destination and backup paths made
// from the naming templates.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/ingest_item.h"
#include "desktop/name_pattern.h"
#include "foundation/date_time.h"
#include "foundation/delegate.h"
#include "foundation/open_option.h"
#include "foundation/text.h"
#include "foundation/time_source.h"

namespace osb {

// The settings are a delegate fired with every item built, before its destination is known.
class ingest_options : public delegate_p1<ingest_item> {
  public:
    open_options sources;            // the files to ingest, in ingest order
    std::string destination_folder;  // an absolute local folder
    std::string backup_folder;       // "" for no backup
    std::uint8_t operation = ingest_copy;
    std::uint8_t collision_policy = collision_skip;
    std::uint8_t flag = 1;  // copied into every item; nothing reads it
    std::int32_t counter_digits = 4;
    std::int32_t counter_start = 1;
    std::string custom_name = "IMG";
    std::string separator;  // of the two file-name templates
    // Working fields: the times of the source being named.
    date_time created_time;
    date_time modified_time;
    bool backup_enabled = false;
    name_pattern file_name_pattern;         // destination name, without extension
    name_pattern folder_pattern;            // destination sub-folders
    name_pattern backup_file_name_pattern;  // backup name, without extension
    name_pattern backup_folder_pattern;     // backup sub-folders
    string_list sidecar_extensions = {".xmp", ".XMP"};
};

// Writes the default names, counter and folders, and appends the default templates' bindings
// behind those the templates hold already.
void default_ingest_options(ingest_options& settings);

// Binds the name, folder, separator, custom-name and date tokens of one template for one item
// (not the counter); the current tokens come from one reading of the clock.
void bind_ingest_tokens(const ingest_options& settings, const ingest_item& item,
                        name_pattern& pattern, const time_source& clock = system_time());

// The full local path of the item's destination or backup file under base_folder (the file
// name from index plus the counter start), with its folders made. "" and no folder made when
// base_folder is empty or not absolute, or when the folder or file name made holds a ".." part
// (the item then ingests nothing: its destination has no name).
std::string ingest_destination_path(const ingest_options& settings, const ingest_item& item,
                                    std::string_view base_folder, name_pattern& folder_template,
                                    name_pattern& file_name_template, std::int32_t index,
                                    const time_source& clock = system_time());

// Whether a folder may take an ingest: not empty and absolute.
[[nodiscard]] bool is_ingest_folder(std::string_view folder);

// Appends one item per source, in source order. Refuses the ingest (no item, no folder, a
// warning in the log, false) when the destination folder, or a backup folder in use, is empty
// or not absolute.
[[nodiscard]] bool build_ingest_items(ingest_options& settings, ingest_items_list& out,
                                      const time_source& clock = system_time());

// Appends copies of the items of one list to another.
void append_ingest_items(const ingest_items_list& from, ingest_items_list& to);

}  // namespace osb
