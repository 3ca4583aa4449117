// The character forms of an XMP packet: the packet wrapper allows UTF-8, UTF-16 and UTF-32 in
// either byte order. Every packet is turned into UTF-8 text once, where it enters the XMP
// code, so that the nesting guard, the namespace check and the toolkit read one form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "metadata/byte_block.h"

namespace meta {

// The packet as UTF-8 text: a UTF-8 packet as it stands, a UTF-16 or UTF-32 one decoded into
// `decoded` (without its byte-order mark). The form is told as XML tells it: by a byte-order
// mark (FE FF, FF FE, 00 00 FE FF, FF FE 00 00), else by the zero bytes around the first
// character, which is ASCII ("<" or a blank) in every packet; anything else is UTF-8.
// Empty when the UTF-16 or UTF-32 text is broken: a length that is not a whole number of
// units, an unpaired surrogate, a code point above U+10FFFF.
[[nodiscard]] std::optional<std::string_view> packet_utf8(bytes_view packet, std::string& decoded);

// The packet text without the padding before its closing wrapper: the run of blanks (often a
// few kilobytes, room for later edits) that stands between the last element and a closing
// "<?xpacket end=...?>" that ends the text (blanks may follow it). The text as it stands when
// there is no such run; else the text with the run left out, in `joined`. The XML reads the
// same: blanks outside the root element mean nothing, and a packet whose run lies inside an
// element that is still open is not well-formed either way.
std::string_view packet_without_padding(std::string_view text, std::string& joined);

}  // namespace meta
