// The ingest report: one line of text per work item (the outcome in words, the operation, the
// source, destination and backup paths), in the words of the string table, which the caller
// hands in as a lookup.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "desktop/ingest_item.h"

namespace osb {

// The text of a row of the string table. The program wires it to its string table
// (text_tables/string_table.h): the report names the rows of its words and knows no table.
using string_row_text = std::function<std::string(std::int32_t row)>;

// The string-table text of an item's result; "" for 0 and for values above 10.
std::string ingest_result_message(std::uint8_t result, const string_row_text& text_of);

// "result : operation : Source file (path)", then " : Destination file (path)" and
// " : Backup file (path)" when the item has them.
std::string ingest_report_line(const ingest_item& item, const string_row_text& text_of);

// Replaces the file at path with one line per item, each ended by a line feed: the report is
// written whole or not at all. 0 when it is in place; non-zero (with the reason in the log) when
// it could not be written, the file at path then left as it was.
std::int32_t write_ingest_report(std::string_view path, const ingest_items_list& items,
                                 const string_row_text& text_of);

}  // namespace osb
