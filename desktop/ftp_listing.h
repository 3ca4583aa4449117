// Reading the text of an FTP listing: its lines, and the name in a line of a long (Unix-style)
// listing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/text.h"

namespace osb {

// The lines of a listing: cut at "\n", a carriage return before the cut dropped, empty lines
// left out.
string_list listing_lines(std::string_view text);

// Whether the line is the "total N" line that heads many long listings.
bool is_total_line(std::string_view line);

// The name in a long-listing line: eight fields (permissions, links, owner, group, size,
// month, day, time or year), each a run of non-blanks after blanks, then the one blank that
// ends the eighth, then the name to the end of the line, blanks inside or in front of it kept.
// Nothing when the line ends before the name or the name is empty.
std::optional<std::string> long_listing_name(std::string_view line);

}  // namespace osb
