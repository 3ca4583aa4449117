/*
 * Converts ratings, flags and colour labels between their one-byte values and text. Numbers go
 * through leading_number_truncated. Labels use a low-byte integer reader and two name tables
 * indexed by label number. Each assignment over a stepped_byte passes through its step rule, so
 * only a byte equal to step_up or step_down moves a value instead of copying it.
 */
#include "metadata/rating.h"

#include <array>
#include <cmath>

#include "foundation/text.h"
#include "metadata/key_constants.h"

namespace meta {
namespace {

// Index n holds the name of label n; both tables have eight entries, matching the 0..7 range
// checked below.
constexpr std::array<std::string_view, 8> first_names = {"",         "Select", "Orange", "Second",
                                                         "Approved", "Review", "To Do",  "Gray"};
constexpr std::array<std::string_view, 8> second_names = {"None",  "Red",  "Orange", "Yellow",
                                                          "Green", "Blue", "Purple", "Gray"};

// ASCII only: bytes outside A..Z are compared as they stand.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The leading number of the text as "%f" reads it (C locale), cut toward zero and held
// within -1000..1000 so that it converts safely; 0 when the text holds no number.
int leading_number_truncated(std::string_view text) {
    double v = osb::text_to_double(std::string(text));
    // A NaN from text_to_double is taken as no number.
    if (std::isnan(v)) return 0;
    v = std::trunc(v);
    // The clamp keeps the cast to int defined: "1e9" gives 1000, "4.7" gives 4, "-0.5" gives 0.
    return static_cast<int>(v < -1000 ? -1000 : (v > 1000 ? 1000 : v));
}

}  // namespace

std::string_view color_label_first_name(int number) {
    return number >= 0 && number < 8 ? first_names[static_cast<std::size_t>(number)] : "";
}

std::string_view color_label_second_name(int number) {
    return number >= 0 && number < 8 ? second_names[static_cast<std::size_t>(number)] : "";
}

rating rating_from_text(std::string_view text) {
    int n = leading_number_truncated(text);
    // Example: "7" gives 5, "-3" gives -1, "2.9" gives 2.
    return rating(n >= 5 ? 5 : (n < 0 ? -1 : n));
}

std::string rating_to_text(rating r) {
    int v = r.value();
    return v >= -1 && v <= 5 ? std::to_string(v) : std::string();
}

flagging flagging_from_text(std::string_view text) {
    int n = leading_number_truncated(text);
    return flagging(n > 0 ? 1 : (n < 0 ? -1 : 0));
}

std::string flagging_to_text(flagging f) {
    int v = f.value();
    return v >= -1 && v <= 1 ? std::to_string(v) : std::string();
}

void color_label_from_name(color_label& label, std::string_view name) {
    // Label numbers 0..7 never equal a step code, so both assignments here copy the byte.
    label = color_label(0);
    for (int n = 0; n < 8; ++n) {
        // Each number is tried in both sets before the next, so "Orange" gives 2 and the empty
        // name gives 0.
        if (first_names[static_cast<std::size_t>(n)] == name ||
            second_names[static_cast<std::size_t>(n)] == name) {
            label = color_label(n);
            return;
        }
    }
}

color_label color_label_from_text(std::string_view text) {
    // A leading decimal integer as "%d" reads it; only its low byte matters, so the digits
    // are summed modulo 256 and no overflow can occur.
    std::size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        unsigned low = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            low = (low * 10 + static_cast<unsigned>(text[i] - '0')) & 0xFFu;
        if (negative) low = (256u - low) & 0xFFu;
        color_label label;
        // Assigning over the default 0 applies the step rule. A low byte of 100 (step_up) gives 1,
        // 101 (step_down) is held at 0, and any other byte is copied as a signed byte.
        label = color_label(static_cast<std::int8_t>(static_cast<std::uint8_t>(low)));
        return label;
    }
    // Names are compared with the whole text, leading blanks included, and the first set is
    // searched completely before the second.
    for (int n = 0; n < 8; ++n)
        if (equal_ignoring_case(text, first_names[static_cast<std::size_t>(n)]))
            return color_label(n);
    for (int n = 0; n < 8; ++n)
        if (equal_ignoring_case(text, second_names[static_cast<std::size_t>(n)]))
            return color_label(n);
    return color_label(0);
}

std::string color_label_name(color_label label) {
    return std::string(color_label_first_name(label.value()));
}

void read_rating_and_label(const tag_list& tags, rating& r, color_label& label) {
    label = color_label(0);
    if (const tag* t = find_tag(tags, keys::group::xmp, keys::xmp::xmp_label))
        color_label_from_name(label, t->value);
    r = rating(0);
    if (const tag* t = find_tag(tags, keys::group::xmp, keys::xmp::xmp_rating)) {
        int n = leading_number_truncated(t->value);
        // Unlike rating_from_text, a negative value here gives 0, not -1.
        r = rating(n >= 5 ? 5 : (n <= 0 ? 0 : n));
    }
}

}  // namespace meta
