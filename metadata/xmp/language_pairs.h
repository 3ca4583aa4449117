// Exempi (2.6) keeps the two items of a language alternative that holds "x-default" and one
// other language equal: parsing a packet gives the language item the x-default's text, and
// serialising an object does the same to the object. These undo the one and avoid the other.
// Only sources of the metadata module include this header.
#pragma once

#include <string_view>

#include "metadata/xmp/exempi.h"

namespace meta {

// After `xmp` was parsed from the UTF-8 packet `text`: gives each such alternative's language
// item the text the packet holds for it (its language qualifier stays). Alternatives of other
// forms, and packets that the toolkit read otherwise than the RDF says, are left as they are.
void restore_language_pairs(XmpPtr xmp, std::string_view text);

// A copy of `xmp` in which each such alternative whose texts differ is a plain alternative,
// which the toolkit serialises as the same RDF and leaves alone; empty when `xmp` holds none,
// so that it can be serialised itself.
exempi::object copy_for_serializing(XmpPtr xmp);

}  // namespace meta
