// meta::tag and meta::tag_list: one metadata item (group, key, value, type, id) and the ordered
// list that every reader fills; lookup, add-without-overwrite and the mixed-value form
// "<count>[values]" that stands for differing values of several photos.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace meta {

class tag {
  public:
    tag() = default;
    tag(std::string_view group_, std::string_view key_, std::string_view value_,
        std::string_view type_, std::string_view id_)
        : group(group_), key(key_), value(value_), type(type_), id(id_) {}
    tag(const tag&) = default;
    tag(tag&&) noexcept = default;
    tag& operator=(const tag&) = default;
    tag& operator=(tag&&) noexcept = default;
    virtual ~tag() = default;

    // Assigns the seven fields at once; the id comes first, the type after the value.
    virtual void set(std::string_view id_, std::string_view group_, std::string_view key_,
                     std::string_view value_, std::string_view type_, std::uint8_t first,
                     std::uint8_t second);
    virtual void noop() {}

    // The text shown for the value: a mixed value unchanged, otherwise the text of the
    // formatter of the group ("exif", "iptc", "gps", "tiff", "xmp"); any other group's value
    // unchanged.
    std::string display_value() const;

    // Copies the value to out; true when it is a mixed value.
    [[nodiscard]] bool get_value(std::string& out) const;
    int mixed_value_count() const;
    std::string mixed_value_text() const;

    std::string group;
    std::string key;
    std::string value;
    std::string type;
    std::string id;
    std::uint8_t first_flag = 0;
    std::uint8_t second_flag = 0;
    std::string extra;
};

using tag_list = std::vector<tag>;

// The first tag whose group and key equal the given texts exactly, or nullptr. The pointer
// stays valid until the list is next changed.
const tag* find_tag(const tag_list& tags, std::string_view group, std::string_view key);
tag* find_tag(tag_list& tags, std::string_view group, std::string_view key);

// find_tag, and out := the found tag's display value (left as it was when none is found).
const tag* find_tag_display(const tag_list& tags, std::string_view group, std::string_view key,
                            std::string& out);

// Appends a tag only when the list holds none with the same group and key.
void add_tag(tag_list& tags, std::string_view id, std::string_view group, std::string_view key,
             std::string_view value, std::string_view type, std::uint8_t first_flag,
             std::uint8_t second_flag);

// A mixed value: "<", a decimal count (blanks and a sign before it allowed), ">[" and at
// least one non-blank character after the bracket.
[[nodiscard]] bool is_mixed_value(std::string_view value);
// The count of a mixed value, else 0.
int mixed_value_count(std::string_view value);
// The text after "[" up to the last "]" (the whole rest without one); empty when not mixed.
std::string mixed_value_text(std::string_view value);

}  // namespace meta
