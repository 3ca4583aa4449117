// Lines and names of FTP listings.
#include "desktop/ftp_listing.h"

#include <algorithm>

namespace osb {

string_list listing_lines(std::string_view text) {
    string_list lines;
    for_each_listing_line(text, [&lines](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

bool is_total_line(std::string_view line) {
    return line.starts_with("total") && (line.size() == 5 || line[5] == ' ');
}

std::size_t listing_answer_budget(std::size_t text_bytes) {
    constexpr std::size_t most = static_cast<std::size_t>(-1);
    if (text_bytes > (most - listing_answer_allowance) / 2) return most;
    return 2 * text_bytes + listing_answer_allowance;
}

std::size_t text_heap_bytes(std::size_t length) {
    // The inner buffer of a std::string holds 15 bytes and the ending zero.
    constexpr std::size_t inner = 15;
    if (length <= inner) return 0;
    if (length > static_cast<std::size_t>(-1) / 2) return static_cast<std::size_t>(-1) / 2;
    const std::size_t block = (length + 1 + 8 + 15) / 16 * 16;
    return std::max<std::size_t>(block, 32);
}

std::optional<std::string> long_listing_name(std::string_view line) {
    const std::optional<std::string_view> name = long_listing_name_in(line);
    if (!name) return std::nullopt;
    return std::string(*name);
}

std::optional<std::string_view> long_listing_name_in(std::string_view line) {
    std::size_t at = 0;
    for (int field = 0; field < 8; ++field) {
        while (at < line.size() && line[at] == ' ') ++at;
        if (at == line.size()) return std::nullopt;
        while (at < line.size() && line[at] != ' ') ++at;
    }
    // at is on the blank that ends the eighth field, or at the end of the line.
    if (at + 1 >= line.size()) return std::nullopt;
    return line.substr(at + 1);
}

}  // namespace osb
