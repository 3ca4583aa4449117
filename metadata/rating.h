// A photo's rating (stars), colour label and flag as one-byte value types whose assignment
// understands the step codes 'd' (one step up) and 'e' (one step down); their text forms,
// the two sets of colour-label names and the reading of rating and label from a tag list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "metadata/tag.h"

namespace meta {

// Step codes: assigning one of these bytes moves the value instead of copying it.
inline constexpr std::int8_t step_up = 'd';
inline constexpr std::int8_t step_down = 'e';

// The byte that assigning `v` over the current value `x` leaves, for the range lo..hi:
// a step code moves x by one and holds the result within the range, any other v is copied.
constexpr std::int8_t assign_stepped(std::int8_t x, std::int8_t v, int lo, int hi) {
    int r;
    if (v == step_up)
        r = x + 1;
    else if (v == step_down)
        r = x - 1;
    else
        return v;
    return static_cast<std::int8_t>(r < lo ? lo : (r > hi ? hi : r));
}

// One signed byte whose assignment steps within lo..hi; construction copies the byte.
template <int Lo, int Hi>
class stepped_byte {
  public:
    constexpr stepped_byte() = default;
    constexpr stepped_byte(int v) : value_(static_cast<std::int8_t>(v)) {}
    constexpr stepped_byte(const stepped_byte&) = default;
    constexpr stepped_byte& operator=(const stepped_byte& other) {
        value_ = assign_stepped(value_, other.value_, Lo, Hi);
        return *this;
    }
    constexpr std::int8_t value() const { return value_; }
    constexpr operator std::int8_t() const { return value_; }

  private:
    std::int8_t value_ = 0;
};

using rating = stepped_byte<-1, 5>;      // -1 (rejected) .. 5 stars, 0 no stars
using color_label = stepped_byte<0, 7>;  // 0 none, Red, Orange, Yellow, Green, Blue, Purple, Gray
using flagging = stepped_byte<-1, 1>;    // -1, 0, 1

// The colour-label names by number: the first set ("", "Select", "Orange", "Second",
// "Approved", "Review", "To Do", "Gray") and the second ("None", "Red", "Orange", "Yellow",
// "Green", "Blue", "Purple", "Gray").
std::string_view color_label_first_name(int number);
std::string_view color_label_second_name(int number);

// The leading number of the text (locale-free), cut toward zero: 5 or more gives 5, a
// negative number -1, no number 0.
rating rating_from_text(std::string_view text);
// "-1", "0" .. "5"; the empty text for anything else.
std::string rating_to_text(rating r);
// The leading number cut toward zero: above 0 gives 1, below 0 gives -1, else 0.
flagging flagging_from_text(std::string_view text);
// "1", "0", "-1"; the empty text for anything else.
std::string flagging_to_text(flagging f);

// label := 0, then the number of the name equal to `name` (case counts) in either set.
void color_label_from_name(color_label& label, std::string_view name);
// A leading decimal integer's low byte assigned over label 0 (so 100 steps to 1), else the
// number of the first name of the first set, then of the second, equal without regard to
// ASCII case; no match gives 0.
color_label color_label_from_text(std::string_view text);
// The first set's name; the empty text outside 0..7.
std::string color_label_name(color_label label);

// label from "xmp"/"xmp:Label" by name, rating from "xmp"/"xmp:Rating" cut toward zero and
// held to 0..5; both 0 when absent.
void read_rating_and_label(const tag_list& tags, rating& r, color_label& label);

}  // namespace meta
