// The language alternatives of two items, "x-default" and one other language, as a packet's
// own RDF text spells them (read with expat), keyed by the toolkit's property paths.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace meta {

struct rdf_alt_text_pair {
    std::string ns;    // the namespace URI of the top-level property
    std::string path;  // the alternative's path in the toolkit's syntax, with its prefixes
    std::string default_text;
    std::string lang;  // as written
    std::string lang_text;
};

// Every such alternative of the UTF-8 packet `text` whose two texts differ, in document order.
// Items are simple texts or rdf:value of a resource; the paths' prefixes are those the toolkit
// has registered for the namespaces (the toolkit must be started, and the packet parsed by it,
// so that every namespace of the packet has one). A packet that declares a document type gives
// none, as does one nested deeper than the nesting guard allows; a packet that is not
// well-formed gives the alternatives that end before the fault.
std::vector<rdf_alt_text_pair> rdf_alt_text_pairs(std::string_view text);

}  // namespace meta
