/*
 * Implements the tag type's field methods, lookup and add-without-overwrite over a tag list, and
 * the parsing of mixed values. Every mixed-value query goes through parse_mixed, which splits
 * "<count>[rest" in one pass. is_mixed_value, mixed_value_count and mixed_value_text each parse
 * the text again and cache nothing, and the tag's own methods pass its value to them. The
 * non-const find_tag reuses the const one, and add_tag relies on find_tag to refuse a second tag
 * with the same group and key.
 */
#include "metadata/tag.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace meta {
namespace {

// Matches the six characters that std::isspace accepts in the C locale, without consulting the
// locale or depending on the sign of char.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

struct mixed_parts {
    int count = 0;
    std::string_view rest;  // everything after "["
};

// Worked example: "< +3>[a, b]" skips the blank, takes the plus, parses 3 and leaves rest "a, b]".
// "<-3>[x]" is accepted with count -3. "<3>[ ]" fails because the rest is all blank. "<3x" fails
// because ">[" does not follow the digits. A count too large for int makes from_chars report an
// error, so that text is not mixed either.
std::optional<mixed_parts> parse_mixed(std::string_view v) {
    if (v.empty() || v.front() != '<') return std::nullopt;
    std::size_t i = 1;
    while (i < v.size() && is_blank(v[i])) ++i;
    const bool plus = i < v.size() && v[i] == '+';
    if (plus) ++i;  // from_chars takes a minus sign but not a plus sign
    // Without this check "<+-3>[x]" would parse as -3, because from_chars takes the minus that
    // follows the skipped plus.
    if (plus && i < v.size() && v[i] == '-') return std::nullopt;
    int count = 0;
    auto [end, ec] = std::from_chars(v.data() + i, v.data() + v.size(), count);
    if (ec != std::errc{}) return std::nullopt;
    std::size_t j = static_cast<std::size_t>(end - v.data());
    if (v.substr(j, 2) != ">[") return std::nullopt;
    std::string_view rest = v.substr(j + 2);
    if (std::all_of(rest.begin(), rest.end(), is_blank)) return std::nullopt;
    return mixed_parts{count, rest};
}

}  // namespace

void tag::set(std::string_view id_, std::string_view group_, std::string_view key_,
              std::string_view value_, std::string_view type_, std::uint8_t first,
              std::uint8_t second) {
    id = id_;
    group = group_;
    key = key_;
    value = value_;
    type = type_;
    first_flag = first;
    second_flag = second;
}

// out holds the raw text whether or not it is mixed, so a caller that wants the values inside
// "<n>[...]" must still take them out with mixed_value_text.
bool tag::get_value(std::string& out) const {
    out = value;
    return is_mixed_value(value);
}

int tag::mixed_value_count() const {
    return meta::mixed_value_count(value);
}

std::string tag::mixed_value_text() const {
    return meta::mixed_value_text(value);
}

const tag* find_tag(const tag_list& tags, std::string_view group, std::string_view key) {
    for (const tag& t : tags)
        if (t.group == group && t.key == key) return &t;
    return nullptr;
}

tag* find_tag(tag_list& tags, std::string_view group, std::string_view key) {
    // The list passed in is non-const, so the pointer returned by the read-only search may be used
    // to change the tag.
    return const_cast<tag*>(find_tag(static_cast<const tag_list&>(tags), group, key));
}

void add_tag(tag_list& tags, std::string_view id, std::string_view group, std::string_view key,
             std::string_view value, std::string_view type, std::uint8_t first_flag,
             std::uint8_t second_flag) {
    // An existing tag with the same group and key wins: the new id, value, type and flags are
    // dropped, not merged into it.
    if (find_tag(tags, group, key)) return;
    tag t;
    t.set(id, group, key, value, type, first_flag, second_flag);
    tags.push_back(std::move(t));
}

bool is_mixed_value(std::string_view value) {
    return parse_mixed(value).has_value();
}

int mixed_value_count(std::string_view value) {
    auto parts = parse_mixed(value);
    return parts ? parts->count : 0;
}

std::string mixed_value_text(std::string_view value) {
    auto parts = parse_mixed(value);
    if (!parts) return {};
    // The last bracket is used, so inner brackets survive: rest "a], [b]]" gives "a], [b]".
    std::size_t close = parts->rest.rfind(']');
    return std::string(close == std::string_view::npos ? parts->rest
                                                       : parts->rest.substr(0, close));
}

}  // namespace meta
