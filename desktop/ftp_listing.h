// Reading the text of an FTP listing: its lines, and the name in a line of a long (Unix-style)
// listing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/text.h"

namespace osb {

// Hands each line of a listing to `each`, in order, as a view into the text: cut at "\n", a
// carriage return before the cut dropped, empty lines left out.
template <typename Each>
void for_each_listing_line(std::string_view text, Each&& each) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) each(line);
    }
}

// Appends make(line) to out for every line of the listing that keeps(line, index) accepts
// (index counts the lines handed over, from 0), the list grown once to the size it needs: a
// long listing is not held twice over while the list doubles.
template <typename List, typename Keeps, typename Make>
void append_listing_lines(std::string_view text, List& out, Keeps&& keeps, Make&& make) {
    std::size_t count = 0;
    std::size_t index = 0;
    for_each_listing_line(text, [&](std::string_view line) {
        if (keeps(line, index++)) ++count;
    });
    out.reserve(out.size() + count);
    index = 0;
    for_each_listing_line(text, [&](std::string_view line) {
        if (keeps(line, index++)) out.push_back(make(line));
    });
}

// The lines of a listing, as for_each_listing_line cuts them.
string_list listing_lines(std::string_view text);

// Whether the line is the "total N" line that heads many long listings.
[[nodiscard]] bool is_total_line(std::string_view line);

// The name in a long-listing line: eight fields (permissions, links, owner, group, size,
// month, day, time or year), each a run of non-blanks after blanks, then the one blank that
// ends the eighth, then the name to the end of the line, blanks inside or in front of it kept.
// Nothing when the line ends before the name or the name is empty.
[[nodiscard]] std::optional<std::string> long_listing_name(std::string_view line);

}  // namespace osb
