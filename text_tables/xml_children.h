// Reading a translation file with expat, streamed: of the file's root element only its direct
// children are kept, the first of each wanted name, with their attributes. A document type
// declaration, nesting deeper than 64 elements or malformed XML ends the reading; what was read
// before stays.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace osb {

struct xml_element {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;  // in document order
};

// When the element has the attribute, out := its value (an empty value too); otherwise out is
// left as it is.
void read_xml_attribute(const xml_element& element, std::string_view name, std::string& out);

struct xml_children {
    bool has_root = false;
    // The first direct child of the root for each wanted name that occurs, by name.
    std::unordered_map<std::string, xml_element> first;

    const xml_element* find(std::string_view name) const;
};

// The largest file read; far above any translation.
inline constexpr std::uint64_t most_xml_file_bytes = std::uint64_t{4} << 20;

// Reads the XML file at path. None when the path names something other than a regular file
// of at most most_xml_file_bytes, or the file cannot be opened or read. A parse that ends early
// still gives what was read before the end (the reason goes to the debug log).
[[nodiscard]] std::optional<xml_children> read_root_children(
    const std::string& path, const std::unordered_set<std::string_view>& wanted);

}  // namespace osb
