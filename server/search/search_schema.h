// The photo search index file's ten tables: their names (the only table names any statement of
// the index is built from), their columns, and making them in a new or older file.
#pragma once

#include <array>
#include <string_view>

#include "foundation/sqlite_db.h"

namespace osb::search_schema {

inline constexpr std::string_view urls_table = "urls_table";
inline constexpr std::string_view keywords_table = "keywords_table";
inline constexpr std::string_view info_table = "info_table";
inline constexpr std::string_view exif_table = "exif_table";
inline constexpr std::string_view gps_table = "gps_table";
inline constexpr std::string_view iptc_contact_table = "iptc_contact_table";
inline constexpr std::string_view iptc_content_table = "iptc_content_table";
inline constexpr std::string_view iptc_image_table = "iptc_image_table";
inline constexpr std::string_view iptc_status_table = "iptc_status_table";
inline constexpr std::string_view note_table = "note_table";

// The nine detail tables in the order a url's rows are deleted.
inline constexpr std::array<std::string_view, 9> detail_tables = {
    keywords_table,     info_table,        gps_table,
    iptc_contact_table, iptc_image_table,  iptc_content_table,
    iptc_status_table,  note_table,        exif_table};

// Whether the name is one of the ten tables.
[[nodiscard]] bool is_table(std::string_view name);

// Gives the file its tables. A new file (or one that holds no table at all, as a file left
// empty by an interrupted first open does) gets all ten; any file gets note_table when it lacks
// it, and the lookup indexes on urls_table.url and every url_id column when they are missing.
// One transaction: a failure leaves the file as it was. False when a statement failed.
[[nodiscard]] bool create_tables(sql::connection& db);

}  // namespace osb::search_schema
