/*
 * Checks the text helpers: number parsing that reads a leading number and gives zero when there is
 * none, dot-only decimal formatting whatever the locale, zero-padded integers, doubles printed
 * through single precision, floats with trailing zeros trimmed, ASCII case mapping, splitting,
 * joining, replacing and list comparison. Case tables drive one loop that checks both the
 * out-parameter form and the returning form of each formatter.
 */
#include "foundation/text.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <climits>

namespace osb {
namespace {

using L = string_list;

TEST(TextParse, ReadsLeadingNumbersAndGivesZeroOtherwise) {
    EXPECT_EQ(string_to_int("42"), 42);
    // Leading blanks are skipped and trailing text is ignored; out-of-range values clamp to
    // INT_MAX or INT_MIN instead of wrapping.
    EXPECT_EQ(string_to_int("  -17abc"), -17);
    EXPECT_EQ(string_to_int("abc"), 0);
    EXPECT_EQ(string_to_int(""), 0);
    EXPECT_EQ(string_to_int("99999999999999999999"), INT_MAX);
    EXPECT_EQ(string_to_int("-99999999999999999999"), INT_MIN);
    EXPECT_EQ(string_to_long("1234567890123"), 1234567890123L);
    EXPECT_DOUBLE_EQ(text_to_double(" 2.5e3x"), 2500.0);
    EXPECT_DOUBLE_EQ(text_to_double("0.1"), 0.1);
    EXPECT_DOUBLE_EQ(text_to_double("x1"), 0.0);
    EXPECT_EQ(string_to_float("0.1"), 0.1f);
}

TEST(TextParse, DecimalPointIsAlwaysADot) {
    // A thread locale with a decimal comma must not change the results.
    locale_t comma = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
    if (comma == static_cast<locale_t>(nullptr)) GTEST_SKIP() << "no de_DE locale here";
    locale_t previous = uselocale(comma);
    EXPECT_DOUBLE_EQ(text_to_double("1.5"), 1.5);
    EXPECT_EQ(double_to_string(1.5, 1), "1.5");
    EXPECT_EQ(float_to_string(2.25f, 3), "2.25");
    // The previous locale is restored before freelocale, because freeing the locale the thread
    // still uses is undefined.
    uselocale(previous);
    freelocale(comma);
}

TEST(TextFormat, IntegersWithWidth) {
    // Width pads with zeros and counts the sign, so -5 at width 3 gives "-05". A width below the
    // digit count, or a negative one, changes nothing, and INT_MIN prints whole.
    struct Case {
        int value, width;
        const char* want;
    } cases[] = {
        {5, 0, "5"},
        {5, 2, "05"},
        {7, 3, "007"},
        {-5, 3, "-05"},
        {12345, 3, "12345"},
        {0, 0, "0"},
        {-7, -4, "-7"},
        {INT_MIN, 0, "-2147483648"},
        {INT_MIN, 13, "-002147483648"},
    };
    for (const Case& c : cases) {
        // Starting from "junk" shows that the output is replaced, not appended to; the return
        // value is the length written.
        std::string out = "junk";
        EXPECT_EQ(format_int(c.value, out, c.width), static_cast<int>(std::string(c.want).size()));
        EXPECT_EQ(out, c.want) << c.value << " width " << c.width;
        EXPECT_EQ(int_to_string(c.value, c.width), c.want);
    }
}

TEST(TextFormat, DoublesAreRoundedToSinglePrecision) {
    // 0.1 becomes the float nearest it, about 0.10000000149, which gives "0.1000000015" to ten
    // places. A precision of 0 means six places, and 1e300 overflows float to "inf".
    EXPECT_EQ(double_to_string(0.1, 10), "0.1000000015");
    EXPECT_EQ(double_to_string(2.0, 2), "2.00");
    EXPECT_EQ(double_to_string(2.0, 0), "2.000000");
    // -1.25 is exact in float, so it is a true tie; rounding half to even gives -1.2.
    EXPECT_EQ(double_to_string(-1.25, 1), "-1.2");  // ties go to even, as printf does
    EXPECT_EQ(double_to_string(1e300, 2), "inf");
    std::string out;
    EXPECT_EQ(format_double(3.5, out, 3), 5);
    EXPECT_EQ(out, "3.500");
    // Long results are printed whole.
    EXPECT_EQ(double_to_string(1.0, 400).size(), 402u);
    EXPECT_EQ(double_to_string(3e38, 1).size(), 41u);
}

TEST(TextFormat, FloatsLoseTrailingZeros) {
    struct Case {
        float value;
        int precision;
        const char* want;
        // The count before trimming: 2.5 at precision 3 prints "2.500", 5 characters, and is then
        // cut to "2.5". Precision 0 means six places, so 10.0f gives "10.000000", 9 characters.
        // 0.001f gives "0.00", which loses the dot as well and becomes "0".
        int printed;
    } cases[] = {
        {2.5f, 3, "2.5", 5}, {100.0f, 3, "100", 7}, {0.0f, 2, "0", 4},   {1.10f, 2, "1.1", 4},
        {10.0f, 0, "10", 9}, {-0.5f, 1, "-0.5", 4}, {0.001f, 2, "0", 4}, {123.456f, 1, "123.5", 5},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(format_float(c.value, out, c.precision), c.printed) << c.want;
        EXPECT_EQ(out, c.want);
        EXPECT_EQ(float_to_string(c.value, c.precision), c.want);
    }
}

TEST(TextCase, AsciiOnlyAndStopsAtZeroByte) {
    EXPECT_EQ(to_upper("a.jpg"), "A.JPG");
    EXPECT_EQ(to_lower("IMG_01.CR2"), "img_01.cr2");
    EXPECT_EQ(to_upper("\xC3\xA9t\xC3\xA9"), "\xC3\xA9T\xC3\xA9");  // UTF-8 bytes untouched
    // The view holds 5 bytes with a zero at index 2, and the output stops at the zero.
    EXPECT_EQ(to_upper(std::string_view("ab\0cd", 5)), "AB");
}

TEST(TextSplit, SplitAtChar) {
    EXPECT_EQ(split_at_char("jpg;png;*", ';'), (L{"jpg", "png", "*"}));
    // With true each piece keeps its trailing separator. A trailing separator adds no empty last
    // piece, and empty input gives an empty list.
    EXPECT_EQ(split_at_char("jpg;png;*", ';', true), (L{"jpg;", "png;", "*"}));
    EXPECT_EQ(split_at_char("a;;b", ';'), (L{"a", "", "b"}));
    EXPECT_EQ(split_at_char("a;;b", ';', true), (L{"a;", ";", "b"}));
    EXPECT_EQ(split_at_char(";a;", ';'), (L{"", "a"}));
    EXPECT_EQ(split_at_char("", ';'), L{});
    EXPECT_EQ(split_at_char("abc", ';'), L{"abc"});
}

TEST(TextSplit, SplitAtText) {
    EXPECT_EQ(split("a&26b&26", "&26"), (L{"a", "b"}));
    EXPECT_EQ(split("&26a", "&26"), (L{"", "a"}));
    EXPECT_EQ(split("a&26&26b", "&26"), (L{"a", "", "b"}));
    EXPECT_EQ(split("", "&26"), L{});
    EXPECT_EQ(split("abc", "&26"), L{"abc"});
    // A text that is only the separator gives one empty piece; an empty separator leaves the text
    // whole.
    EXPECT_EQ(split("&26", "&26"), L{""});
    EXPECT_EQ(split("abc", ""), L{"abc"});
}

TEST(TextSplit, SplitAny) {
    EXPECT_EQ(split_any("a, b,c", {",", ";"}), (L{"a", "b", "c"}));
    // Unlike split, empty input gives one empty piece, and a trailing separator still adds nothing
    // ("a;b,,c," has four pieces). A single blank after a separator is dropped, as in " b".
    EXPECT_EQ(split_any("", {","}), L{""});
    EXPECT_EQ(split_any("x", {","}), L{"x"});
    EXPECT_EQ(split_any("a;b,,c,", {",", ";"}), (L{"a", "b", "", "c"}));
    // At the same position the earlier separator of the list wins.
    EXPECT_EQ(split_any("a--b", {"-", "--"}), (L{"a", "", "b"}));
    EXPECT_EQ(split_any("a--b", {"--", "-"}), (L{"a", "b"}));
    EXPECT_EQ(split_any("a,  b", {","}), (L{"a", " b"}));  // one blank only
}

TEST(TextSplit, SplitAtFirst) {
    std::string before = "B", after = "A";
    // When the separator is absent, both outputs keep their earlier values.
    split_at_first("novalue", "|", before, after);
    EXPECT_EQ(before, "B");
    EXPECT_EQ(after, "A");
    split_at_first("key|value|x", "|", before, after);
    EXPECT_EQ(before, "key");
    EXPECT_EQ(after, "value|x");
    split_at_first("k=>v", "=>", before, after);
    EXPECT_EQ(before, "k");
    EXPECT_EQ(after, "v");
    std::string self = "a|b";
    // The output may alias the input; the result is the same as if the input had been copied
    // first.
    split_at_first(self, "|", self, after);  // output aliases input
    EXPECT_EQ(self, "a");
    EXPECT_EQ(after, "b");
}

TEST(TextJoin, JoinAndAppend) {
    EXPECT_EQ(join({}, ";"), "");
    EXPECT_EQ(join({"a"}, ";"), "a");
    EXPECT_EQ(join({"a", "", "b"}, "&26"), "a&26&26b");
    L to{"x"};
    append_strings({"a", "b"}, to);
    EXPECT_EQ(to, (L{"x", "a", "b"}));
    // Appending a list to itself adds its six... its three items once, not endlessly.
    append_strings(to, to);
    EXPECT_EQ(to, (L{"x", "a", "b", "x", "a", "b"}));
}

TEST(TextReplace, ReplaceAll) {
    struct Case {
        // Matching resumes after the inserted text, so "aaa" gives "bba" and "a" becomes "ba"
        // without looping. An empty pattern changes nothing.
        const char *text, *what, *with;
        bool ignore_case;
        const char* want;
    } cases[] = {
        {"a//b//c", "//", "/", false, "a/b/c"}, {"a///b", "//", "/", false, "a//b"},
        {"a.JPG", "jpg", "xmp", true, "a.xmp"}, {"A.JPG", "jpg", "xmp", false, "A.JPG"},
        {"Ab.JPG", "JPG", "x", true, "Ab.x"},   {"a", "a", "ba", false, "ba"},
        {"aaa", "aa", "ba", false, "bba"},      {"x\\y\\z", "\\", "/", false, "x/y/z"},
        {"abcabc", "b", "", false, "acac"},     {"none", "z", "y", false, "none"},
        {"abc", "", "y", false, "abc"},         {"", "a", "b", false, ""},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        replace_all(text, c.what, c.with, c.ignore_case);
        EXPECT_EQ(text, c.want) << c.text << " " << c.what << " -> " << c.with;
    }
}

TEST(TextMarkers, ExtractBetween) {
    std::string rest = "junk";
    // Pieces between the markers are collected and rest receives the text outside them,
    // overwritten each call. An unclosed start marker takes the remainder: "x[a" gives {"a"} with
    // rest "x".
    EXPECT_EQ(extract_between("x[a]y[b]z", "[", "]", rest), (L{"a", "b"}));
    EXPECT_EQ(rest, "xyz");
    EXPECT_EQ(extract_between("x[a", "[", "]", rest), L{"a"});
    EXPECT_EQ(rest, "x");
    EXPECT_EQ(extract_between("plain", "[", "]", rest), L{});
    EXPECT_EQ(rest, "plain");
    EXPECT_EQ(extract_between("{{n}} of {{m}}", "{{", "}}", rest), (L{"n", "m"}));
    EXPECT_EQ(rest, " of ");
}

TEST(TextLists, ContainsAndDifference) {
    EXPECT_TRUE(list_contains({"a", "b"}, "b"));
    EXPECT_FALSE(list_contains({"a", "b"}, "B"));
    L removed{"keep"}, added{"keep2"};
    // A multiset difference appended to the existing lists: "b" appears twice in the second list
    // and once in the first, so one "b" counts as removed, while both "c" count as added.
    list_difference({"b", "c", "c"}, {"a", "b", "b"}, removed, added);
    EXPECT_EQ(removed, (L{"keep", "a", "b"}));
    EXPECT_EQ(added, (L{"keep2", "c", "c"}));
}

}  // namespace
}  // namespace osb
