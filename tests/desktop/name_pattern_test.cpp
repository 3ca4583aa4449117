// Naming templates: expansion pair by pair, the binding operations, and bind_all on a fixed clock.
#include "desktop/name_pattern.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "tests/desktop/local_clock.h"
#include "tests/foundation/fake_time.h"

namespace {

using bindings = std::vector<std::pair<std::string, std::string>>;

// One expansion check: the pattern and separator are set directly, the pairs are added in list
// order, and expected is what expand must return.
struct expansion_case {
    const char* what;
    std::string pattern;
    std::string separator;
    bindings pairs;
    std::string expected;
};

// Shared by the first two cases, which differ only in their separator.
const bindings may_17_2024 = {{"<custom_name>", "IMG"},
                              {"<counter>", "0001"},
                              {"<current_year>", "2024"},
                              {"<current_month>", "05"},
                              {"<current_day>", "17"}};

// Together the cases pin down the separator rule: a replaced token takes the separator after it
// unless it ends the text as it stands when its pair is taken, and an empty value writes none. For
// example, "<custom_name><counter>" with "_" and only <custom_name> bound gives "IMG_<counter>",
// because the token still standing counts as text after it.
const std::vector<expansion_case> expansions = {
    {"name, date and counter joined by the separator",
     "<custom_name><current_year><current_month><current_day><counter>", "_", may_17_2024,
     "IMG_2024_05_17_0001"},
    {"the same with no separator",
     "<custom_name><current_year><current_month><current_day><counter>", "", may_17_2024,
     "IMG202405170001"},
    {"dated sub-folders",
     "<sub_folder><current_year><sub_folder><current_month><sub_folder><current_day><sub_folder>",
     "",
     {{"<sub_folder>", "/"},
      {"<current_year>", "2024"},
      {"<current_month>", "05"},
      {"<current_day>", "17"}},
     "/2024/05/17/"},
    {"the token that ends the text takes no separator",
     "<counter><custom_name>",
     "_",
     {{"<custom_name>", "IMG"}, {"<counter>", "7"}},
     "7_IMG"},
    {"an empty value inside removes its token and writes no separator",
     "<custom_name><counter><current_year>",
     "_",
     {{"<custom_name>", "IMG"}, {"<counter>", ""}, {"<current_year>", "2024"}},
     "IMG_2024"},
    {"an empty value at the end keeps the separator written before it",
     "<custom_name><counter>",
     "_",
     {{"<custom_name>", "IMG"}, {"<counter>", ""}},
     "IMG_"},
    {"the end is judged when the pair is taken: tokens still standing count as text",
     "<custom_name><counter>",
     "_",
     {{"<counter>", ""}, {"<custom_name>", "IMG"}},
     "IMG"},
    {"an unbound token stays as literal text",
     "<custom_name><counter>",
     "_",
     {{"<custom_name>", "IMG"}},
     "IMG_<counter>"},
    {"the same token inside and at the end",
     "<custom_name>-<custom_name>",
     "_",
     {{"<custom_name>", "IMG"}},
     "IMG_-IMG"},
    {"a token bound twice: the first pair replaces every occurrence",
     "<c>.<c>",
     "",
     {{"<c>", "A"}, {"<c>", "B"}},
     "A.A"},
    {"the second pair finds the token the first pair's value brought in",
     "<c>",
     "",
     {{"<c>", "x<c>"}, {"<c>", "B"}},
     "xB"},
    {"a value holding its own token is inserted once",
     "<custom_name><counter>",
     "_",
     {{"<custom_name>", "<custom_name>"}},
     "<custom_name>_<counter>"},
    {"a token formed by an earlier replacement is found by a later pair",
     "<custom<x>_name>",
     "",
     {{"<x>", ""}, {"<custom_name>", "IMG"}},
     "IMG"},
    {"tokens match exactly, case included",
     "<Custom_Name>",
     "",
     {{"<custom_name>", "IMG"}},
     "<Custom_Name>"},
    {"any text may be a token",
     "<sub_folder>2024<->05",
     "",
     {{"<->", "-"}, {"<sub_folder>", "/"}},
     "/2024-05"},
    {"an empty token replaces nothing", "<a><b>", "_", {{"", "x"}, {"", ""}, {"<b>", "B"}}, "<a>B"},
    {"an empty pattern", "", "_", {{"<counter>", "1"}}, ""},
    {"no bindings", "<custom_name>", "_", {}, "<custom_name>"},
};

// Besides the result, expand must be repeatable and must change neither the bindings nor the
// pattern.
TEST(NamePattern, ExpandsPairByPairInListOrder) {
    for (const expansion_case& c : expansions) {
        osb::name_pattern p;
        p.pattern = c.pattern;
        p.separator = c.separator;
        for (const auto& [token, value] : c.pairs) p.add(token, value);
        // A copy taken before expanding, so any change that expand makes to the pairs would show
        // in the comparison below.
        const auto before = p.bindings;
        EXPECT_EQ(p.expand(), c.expected) << c.what;
        EXPECT_EQ(p.expand(), c.expected) << c.what << " (a second time)";
        EXPECT_EQ(p.bindings, before) << c.what;
        EXPECT_EQ(p.pattern, c.pattern) << c.what;
    }
}

// set rewrites the value of every pair with its token and keeps their places; a token with no pair
// gets one appended at the end.
TEST(NamePattern, SetChangesEveryPairOfItsTokenOrAppendsOne) {
    osb::name_pattern p;
    p.add("<counter>", "1");
    p.add("<custom_name>", "IMG");
    p.add("<counter>", "2");
    p.add("<counter>", "3");
    p.set("<counter>", "9");
    p.set("<original_name>", "DSC_0001");
    const bindings expected = {{"<counter>", "9"},
                               {"<custom_name>", "IMG"},
                               {"<counter>", "9"},
                               {"<counter>", "9"},
                               {"<original_name>", "DSC_0001"}};
    EXPECT_EQ(p.bindings, expected);
}

// clear_dates appends its 24 empty pairs on every call instead of replacing earlier ones, so two
// calls after one pair give 1 + 48.
TEST(NamePattern, ClearDatesAppendsTheTwentyFourDateTokensEveryTime) {
    osb::name_pattern p;
    p.add("<current_year>", "2024");
    p.clear_dates();
    p.clear_dates();
    ASSERT_EQ(p.bindings.size(), 1u + 48u);
    const std::vector<std::string> first_eight = {
        "<current_date>", "<current_time>", "<current_year>", "<current_month>",
        "<current_day>",  "<current_hour>", "<current_min>",  "<current_sec>"};
    // Index 1 + i walks the first batch and 25 + i the second; both batches hold the same tokens
    // in the same order, all with empty values.
    for (std::size_t i = 0; i < 24; ++i) {
        const auto& a = p.bindings[1 + i];
        const auto& b = p.bindings[25 + i];
        EXPECT_EQ(a.first, b.first);
        EXPECT_EQ(a.second, "");
        EXPECT_EQ(b.second, "");
        if (i < 8) {
            EXPECT_EQ(a.first, first_eight[i]);
        }
    }
    // Index 9 is the ninth pair of the first batch and index 24 its last, so the order is eight
    // current, eight created, then eight modified tokens.
    EXPECT_EQ(p.bindings[9].first, "<created_date>");
    EXPECT_EQ(p.bindings[24].first, "<modified_sec>");
    // The earliest pair of a token decides.
    p.pattern = "<current_year>";
    // The "2024" pair comes before the empty ones and replaces the token, so the later pairs find
    // nothing left to replace.
    EXPECT_EQ(p.expand(), "2024");
}

using osb::test::local_time;

TEST(NamePattern, BindAllSetsEveryTokenFromOneClockReading) {
    // The clock stands 0.9 s past 09:03:07, yet <current_sec> is expected as "07", so the seconds
    // are cut, not rounded.
    osb::test::fake_time clock(static_cast<double>(local_time(2024, 5, 17, 9, 3, 7)) + 0.9);
    const osb::date_time created(local_time(2023, 1, 2, 3, 4, 5));
    // An invalid modified time gives an empty value to each of the eight modified tokens.
    const osb::date_time invalid(osb::date_time::invalid);

    osb::name_pattern p;
    // bind_all ends with exactly 30 pairs, <counter> first with "0042", so this old pair is
    // rewritten and not kept beside a new one.
    p.add("<counter>", "old");
    // The arguments are the original name, the counter, the custom name, the created time, the
    // modified time and the clock, as the expected pairs show.
    p.bind_all("DSC_0042", "0042", "TRIP", created, invalid, clock);

    const bindings expected_front = {{"<counter>", "0042"},      {"<original_name>", "DSC_0042"},
                                     {"<custom_name>", "TRIP"},  {"<sub_folder>", "/"},
                                     {"<separator_minus>", "-"}, {"<separator_underscores>", "_"}};
    const bindings expected_dates = {
        {"<current_date>", "2024-05-17"}, {"<current_time>", "09:03:07"},
        {"<current_year>", "2024"},       {"<current_month>", "05"},
        {"<current_day>", "17"},          {"<current_hour>", "09"},
        {"<current_min>", "03"},          {"<current_sec>", "07"},
        {"<created_date>", "2023-01-02"}, {"<created_time>", "03:04:05"},
        {"<created_year>", "2023"},       {"<created_month>", "01"},
        {"<created_day>", "02"},          {"<created_hour>", "03"},
        {"<created_min>", "04"},          {"<created_sec>", "05"},
        {"<modified_date>", ""},          {"<modified_time>", ""},
        {"<modified_year>", ""},          {"<modified_month>", ""},
        {"<modified_day>", ""},           {"<modified_hour>", ""},
        {"<modified_min>", ""},           {"<modified_sec>", ""}};
    ASSERT_EQ(p.bindings.size(), expected_front.size() + expected_dates.size());
    EXPECT_EQ(bindings(p.bindings.begin(), p.bindings.begin() + 6), expected_front);
    EXPECT_EQ(bindings(p.bindings.begin() + 6, p.bindings.end()), expected_dates);

    // With no separator the tokens give "TRIP" + "/" + "2023" + "-" + "2024-05-17" + "0042", which
    // is the expected name.
    p.pattern = "<custom_name><sub_folder><created_year><separator_minus><current_date><counter>";
    p.separator = "";
    EXPECT_EQ(p.expand(), "TRIP/2023-2024-05-170042");
}

}  // namespace
