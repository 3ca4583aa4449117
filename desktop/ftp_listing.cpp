// Lines and names of FTP listings.
#include "desktop/ftp_listing.h"

namespace osb {

string_list listing_lines(std::string_view text) {
    string_list lines;
    for_each_listing_line(text, [&lines](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

bool is_total_line(std::string_view line) {
    return line.starts_with("total") && (line.size() == 5 || line[5] == ' ');
}

std::optional<std::string> long_listing_name(std::string_view line) {
    std::size_t at = 0;
    for (int field = 0; field < 8; ++field) {
        while (at < line.size() && line[at] == ' ') ++at;
        if (at == line.size()) return std::nullopt;
        while (at < line.size() && line[at] != ' ') ++at;
    }
    // at is on the blank that ends the eighth field, or at the end of the line.
    if (at + 1 >= line.size()) return std::nullopt;
    return std::string(line.substr(at + 1));
}

}  // namespace osb
