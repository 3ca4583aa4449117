// Report lines of an ingest, and the report file written whole.
#include "desktop/ingest_report.h"

#include <array>
#include <span>
#include <utility>

#include "foundation/atomic_write.h"
#include "foundation/log.h"
#include "foundation/url.h"

namespace osb {
namespace {

constexpr std::string_view log_subsystem = "desktop";

// String-table rows of the report's words.
constexpr std::int32_t copy_word = 147;
constexpr std::int32_t move_word = 148;
constexpr std::int32_t source_label = 335;
constexpr std::int32_t destination_label = 336;
constexpr std::int32_t backup_label = 337;

// The row of each result, indexed by the result.
constexpr std::array<std::int32_t, 11> result_rows = {-1,  332, 342, 343, 344, 345,
                                                      346, 347, 348, 349, 350};

void append_part(std::string& line, const std::string& label, std::string_view url) {
    line += " : ";
    line += label;
    line += " (";
    // A login stays out of the report, which lies on disk in the clear.
    line += url_path(url_without_login(url));
    line += ")";
}

}  // namespace

// The words of the result that has no row in the string table.
constexpr std::string_view source_kept_text = "copied, source file kept";

std::string ingest_result_message(std::uint8_t result, const string_row_text& text_of) {
    if (result == ingest_source_kept) return std::string(source_kept_text);
    if (result == ingest_not_done || result >= result_rows.size()) return {};
    return text_of(result_rows[result]);
}

std::string ingest_report_line(const ingest_item& item, const string_row_text& text_of) {
    std::string line = ingest_result_message(item.result, text_of);
    line += " : ";
    line += text_of(item.operation == ingest_copy ? copy_word : move_word);
    append_part(line, text_of(source_label), item.source.url);
    if (!item.destination.url.empty())
        append_part(line, text_of(destination_label), item.destination.url);
    if (!item.backup.url.empty()) append_part(line, text_of(backup_label), item.backup.url);
    return line;
}

std::int32_t write_ingest_report(std::string_view path, const ingest_items_list& items,
                                 const string_row_text& text_of) {
    const std::string file(path);
    file_identity existing;
    if (file.empty() || !identify_path(file, existing)) {
        logf(log_level::error, log_subsystem, "ingest report %s: not a file that can be written",
             file.c_str());
        return -1;
    }
    std::string text;
    for (const ingest_item& item : items) {
        text += ingest_report_line(item, text_of);
        text += '\n';
    }
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size());
    const std::array<std::span<const std::uint8_t>, 1> pieces{bytes};
    if (!replace_file(file, pieces, existing)) {
        logf(log_level::error, log_subsystem, "ingest report %s: could not be written",
             file.c_str());
        return -1;
    }
    return 0;
}

}  // namespace osb
