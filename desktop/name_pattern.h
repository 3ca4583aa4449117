// Naming templates: a pattern text of tokens in angle brackets ("<custom_name><counter>") that
// expands into a file or folder name once its tokens are bound to values.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/date_time.h"
#include "foundation/time_source.h"

namespace osb {

// The tokens the ingest binds. Constants: nothing needs building at start-up.
inline constexpr std::string_view token_original_name = "<original_name>";
inline constexpr std::string_view token_custom_name = "<custom_name>";
inline constexpr std::string_view token_counter = "<counter>";
inline constexpr std::string_view token_sub_folder = "<sub_folder>";
inline constexpr std::string_view token_separator_minus = "<separator_minus>";
inline constexpr std::string_view token_separator_underscores = "<separator_underscores>";

// One date or time token and the strftime layout of its value.
struct date_token {
    std::string_view token;
    std::string_view layout;
};

// The eight tokens of one time (current, created or modified), in binding order.
using date_token_set = std::array<date_token, 8>;

inline constexpr date_token_set current_date_tokens{{
    {"<current_date>", "%Y-%m-%d"},
    {"<current_time>", "%X"},
    {"<current_year>", "%Y"},
    {"<current_month>", "%m"},
    {"<current_day>", "%d"},
    {"<current_hour>", "%H"},
    {"<current_min>", "%M"},
    {"<current_sec>", "%S"},
}};
inline constexpr date_token_set created_date_tokens{{
    {"<created_date>", "%Y-%m-%d"},
    {"<created_time>", "%X"},
    {"<created_year>", "%Y"},
    {"<created_month>", "%m"},
    {"<created_day>", "%d"},
    {"<created_hour>", "%H"},
    {"<created_min>", "%M"},
    {"<created_sec>", "%S"},
}};
inline constexpr date_token_set modified_date_tokens{{
    {"<modified_date>", "%Y-%m-%d"},
    {"<modified_time>", "%X"},
    {"<modified_year>", "%Y"},
    {"<modified_month>", "%m"},
    {"<modified_day>", "%d"},
    {"<modified_hour>", "%H"},
    {"<modified_min>", "%M"},
    {"<modified_sec>", "%S"},
}};

class name_pattern {
  public:
    using binding = std::pair<std::string, std::string>;  // token, value

    // Appends the pair, even when the token is bound already.
    void add(std::string_view token, std::string_view value);
    // Gives the value to every pair of the token; appends a pair when there is none.
    void set(std::string_view token, std::string_view value);
    // Appends the twenty-four date and time tokens (current, created, modified), each empty.
    void clear_dates();
    // Sets the name, custom name, separator, counter and date tokens for one file; the current
    // tokens come from one reading of the clock.
    void bind_all(std::string_view file_name, std::string_view counter,
                  std::string_view custom_name, const date_time& created, const date_time& modified,
                  const time_source& clock = system_time());
    // Sets the eight tokens of one time, each formatted with its layout ("" for an invalid time).
    void set_dates(const date_token_set& tokens, const date_time& time);

    // The pattern with the bound tokens replaced, pair by pair in list order. A value is
    // followed by the separator unless it is empty or its token ends the text at that moment;
    // text inserted for a pair is not searched again for its token. Unbound tokens stay, and
    // an empty token replaces nothing.
    std::string expand() const;

    std::string pattern;
    std::string separator;
    std::vector<binding> bindings;
};

// The clock's current time of day, in whole seconds.
date_time clock_now(const time_source& clock);

}  // namespace osb
