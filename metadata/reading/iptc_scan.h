// The walk over an IPTC IIM block: each dataset becomes a tag of group "iptc" with the id
// "record:dataset"; record-2 datasets are named by their display keys and echoed on
// standard output.
#pragma once

#include <string_view>

#include "metadata/byte_block.h"
#include "metadata/tag.h"

namespace meta {

void scan_iptc(bytes_view block, tag_list& tags);

// Echoes bytes as one debug line of the log (nothing is made when debug lines are hidden):
// printable ASCII as it is, runs of other bytes as two-digit hexadecimal numbers between two
// 0xA9 marker bytes. With a label, the text is framed as: label, blank, quoted text and a note
// of the bytes left after a stopping zero byte; each echo is a line of its own, end_line or not.
void print_text(bytes_view bytes, std::string_view label, bool stop_at_zero, bool end_line);

}  // namespace meta
