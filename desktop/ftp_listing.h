// Reading the text of an FTP listing: its lines, the name in a line of a long (Unix-style)
// listing, and the memory the answer made from them may take.
#pragma once

#include <algorithm>
#include <cstddef>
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

// What the answer made from a listing may take in memory beside the listing's text: twice the
// text's bytes and a fixed allowance, so that text and answer together stay within three times
// the text and that allowance, whatever the names' length and the folder's path.
inline constexpr std::size_t listing_answer_allowance = std::size_t{16} << 20;
[[nodiscard]] std::size_t listing_answer_budget(std::size_t text_bytes);

// The heap bytes a std::string of that length takes beyond its own object: none while it fits
// the object's inner buffer, else the block the allocator hands out for it (its bytes, the
// ending zero and the allocator's header, in blocks of 16 bytes, 32 at least).
[[nodiscard]] std::size_t text_heap_bytes(std::size_t length);

// Appends make(line) to out for every line of the listing that keeps(line, index) accepts
// (index counts the lines handed over, from 0), the list grown once to the size it needs: a
// long listing is not held twice over while the list doubles. Before anything is made, the
// memory the new entries will take (their part of the grown list, and heap_bytes(line) for
// each) is counted against the budget: false, with out untouched, when it would pass it.
template <typename List, typename Keeps, typename HeapBytes, typename Make>
[[nodiscard]] bool append_listing_lines(std::string_view text, List& out, std::size_t budget,
                                        Keeps&& keeps, HeapBytes&& heap_bytes, Make&& make) {
    std::size_t count = 0;
    std::size_t index = 0;
    std::size_t bytes = 0;
    for_each_listing_line(text, [&](std::string_view line) {
        if (!keeps(line, index++)) return;
        ++count;
        const std::size_t more = heap_bytes(line);
        bytes = more > budget - std::min(bytes, budget) ? budget + 1 : bytes + more;
    });
    const std::size_t slots = out.size() + count;
    const std::size_t slot_bytes = sizeof(typename List::value_type);
    if (bytes > budget || slots > (budget - bytes) / slot_bytes) return false;
    out.reserve(slots);
    index = 0;
    for_each_listing_line(text, [&](std::string_view line) {
        if (keeps(line, index++)) out.push_back(make(line));
    });
    return true;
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
// The same name as a view into the line.
[[nodiscard]] std::optional<std::string_view> long_listing_name_in(std::string_view line);

}  // namespace osb
