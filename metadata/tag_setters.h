// Putting an edited (group, key, value) into a tag list for the metadata writer: about thirty
// IPTC and XMP fields go through a fixed setter that also adds the field's twin in the other
// block; everything else is added alone. Nothing already in the list is overwritten. Also the
// DICOM fields of the XMP DICOM namespace.
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "metadata/tag.h"

namespace meta {

// One setter: the (group, key) tags it adds, in order, each with the value and the flags 1, 1.
class tag_setter {
  public:
    explicit tag_setter(std::vector<std::pair<std::string_view, std::string_view>> adds)
        : adds_(std::move(adds)) {}
    void operator()(tag_list& tags, std::string_view value) const;
    const std::vector<std::pair<std::string_view, std::string_view>>& adds() const { return adds_; }

  private:
    std::vector<std::pair<std::string_view, std::string_view>> adds_;
};

// The setter of a field: for group "iptc" only "Creator" and "Date Created", for group "xmp"
// the fields of the table; none (nullptr) otherwise.
const tag_setter* find_tag_setter(std::string_view group, std::string_view key);

// The field's setter, or add_tag with the flags 1, 0 when it has none. Always true.
[[nodiscard]] bool set_tag(tag_list& tags, std::string_view group, std::string_view key,
                           std::string_view value);

// The DICOM paths, in the order of get_dicom_fields.
extern const std::array<std::string_view, 14> dicom_paths;
// Adds ("xmp", path) with the value as a setter does, for one of the DICOM paths; other paths
// add nothing.
void set_dicom_field(tag_list& tags, std::string_view path, std::string_view value);
// For each DICOM path, the display value of its "xmp" tag; outputs whose tag the list lacks
// are left as they are.
void get_dicom_fields(const tag_list& tags, std::array<std::string, 14>& out);

}  // namespace meta
