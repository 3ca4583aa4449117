// The element-nesting guard run before a packet goes to the XMP toolkit, whose parser recurses
// once per nested element: a crafted packet nested deep enough would overflow the stack.
#pragma once

#include <cstddef>
#include <string_view>

namespace meta {

// Deepest element nesting that a packet may have: real packets nest about ten deep, and the
// toolkit parses nested elements recursively (a packet nested 100,000 deep overflows the
// stack, and the time grows with the square of the depth).
inline constexpr std::size_t max_xmp_element_depth = 100;

// Whether the packet's elements nest deeper than `limit`: start tags count one level down,
// end tags one up; empty elements, comments, CDATA sections, processing instructions and
// declarations count nothing; quoted attribute values may hold ">".
[[nodiscard]] bool xmp_nested_deeper_than(std::string_view text,
                                          std::size_t limit = max_xmp_element_depth);

}  // namespace meta
