/*
 * Checks the conversions between UTF-8 std::string, std::u32string and std::wstring, each of which
 * gives an empty optional on malformed input, along with checked_utf8's cut at a zero byte and
 * preferred_language's reading of the locale variables. Each valid text goes through a conversion
 * and its inverse, so both directions are tested together.
 */
#include "foundation/string_bridge.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/foundation/folder_fixture.h"

namespace osb {
namespace {

TEST(StringBridge, RoundTripsValidTextIncludingAstralCharacters) {
    // The last entry is built with an explicit length of 3 so that its zero byte stays in the
    // string; a round trip must keep it, whereas checked_utf8 stops there.
    const std::string texts[] = {"",
                                 "plain ascii",
                                 "caf\xC3\xA9",
                                 "\xE2\x82\xAC 5",
                                 "\xF0\x9F\x93\xB7 photo",
                                 "\xF4\x8F\xBF\xBF",
                                 std::string("a\0b", 3)};
    for (const std::string& t : texts) {
        auto wide = utf8_to_utf32(t);
        ASSERT_TRUE(wide.has_value()) << t;
        EXPECT_EQ(utf32_to_utf8(*wide), t);
        auto w = utf8_to_wstring(t);
        ASSERT_TRUE(w.has_value());
        EXPECT_EQ(wstring_to_utf8(*w), t);
    }
    // The four-byte sequence must decode to a single char32_t rather than a pair of units, and the
    // wstring checks below build a one-element wstring from the same character.
    EXPECT_EQ(utf8_to_utf32("\xF0\x9F\x93\xB7"), std::u32string(1, U'\U0001F4F7'));
    EXPECT_EQ(wstring_to_utf8(std::wstring(1, L'\U0001F4F7')), "\xF0\x9F\x93\xB7");
    EXPECT_EQ(utf8_to_wstring(*wstring_to_utf8(L"\U0001F4F7")), std::wstring(L"\U0001F4F7"));
}

TEST(StringBridge, InvalidUtf8GivesNone) {
    const char* bad[] = {
        "\x80",              // stray continuation byte
        "abc\xC3",           // truncated two-byte sequence
        "\xE2\x82",          // truncated three-byte sequence
        "\xC0\xAF",          // overlong "/"
        "\xE0\x80\xAF",      // overlong "/"
        "\xF0\x80\x80\xAF",  // overlong "/"
        "\xED\xA0\x80",      // surrogate D800
        "\xF4\x90\x80\x80",  // past U+10FFFF
        "\xF8\x88\x80\x80\x80",
        "\xFF",
        "\xC3\x28",  // second byte is no continuation
    };
    // Each malformed input must be rejected alike by the validator and by all three converters.
    for (const char* b : bad) {
        EXPECT_FALSE(is_valid_utf8(b)) << b;
        EXPECT_FALSE(utf8_to_utf32(b).has_value());
        EXPECT_FALSE(utf8_to_wstring(b).has_value());
        EXPECT_FALSE(checked_utf8(b).has_value());
    }
}

TEST(StringBridge, InvalidCodePointsGiveNone) {
    // Encoding refuses what decoding refuses: a lone surrogate and a value above the Unicode range
    // give no UTF-8.
    EXPECT_FALSE(utf32_to_utf8(std::u32string(1, char32_t{0xD800})).has_value());
    EXPECT_FALSE(utf32_to_utf8(std::u32string(1, char32_t{0x110000})).has_value());
    EXPECT_FALSE(wstring_to_utf8(std::wstring(1, static_cast<wchar_t>(-1))).has_value());
}

TEST(StringBridge, CheckedUtf8StopsAtTheFirstZeroByte) {
    // The view has length 6, so the bytes after the zero do reach the function; the invalid byte
    // lies past the end and is ignored, giving "sign" rather than none.
    EXPECT_EQ(checked_utf8(std::string_view("sign\0\xFF", 6)), "sign");
    EXPECT_EQ(checked_utf8(""), "");
    EXPECT_EQ(checked_utf8("d\xC3\xA9j\xC3\xA0"), "d\xC3\xA9j\xC3\xA0");
}

TEST(PreferredLanguage, FromTheLocaleEnvironment) {
    using Env = std::map<std::string, std::string>;
    // All four variables are cleared before each case so that the host environment cannot change
    // the expected answer.
    const char* const variables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    // From the cases: a non-empty LANGUAGE wins, and its first non-empty colon-separated entry is
    // used; otherwise LC_ALL, LC_MESSAGES and LANG are tried in that order. The code is the part
    // before '_', '.' or '@', lowercased, and C or POSIX gives "en" without falling through:
    // LC_ALL=C with LANG=fr_FR gives "en".
    struct Case {
        Env env;
        const char* want;
    } cases[] = {
        {{}, "en"},
        {{{"LANG", "fr_FR.UTF-8"}}, "fr"},
        {{{"LANG", "de_DE@euro"}}, "de"},
        {{{"LANG", "C.UTF-8"}}, "en"},
        {{{"LANG", "POSIX"}}, "en"},
        {{{"LANGUAGE", "it:en"}, {"LANG", "fr_FR.UTF-8"}}, "it"},
        {{{"LANGUAGE", ":pt_BR:en"}}, "pt"},
        {{{"LANGUAGE", ""}, {"LC_ALL", "es_ES.UTF-8"}, {"LANG", "fr_FR"}}, "es"},
        {{{"LC_MESSAGES", "nl_NL.UTF-8"}, {"LANG", "fr_FR"}}, "nl"},
        {{{"LC_ALL", "C"}, {"LANG", "fr_FR"}}, "en"},
        {{{"LANG", "Sv_SE"}}, "sv"},
    };
    for (const Case& c : cases) {
        test::scoped_env env;
        for (const char* name : variables) env.unset(name);
        for (const auto& [name, value] : c.env) env.set(name, value);
        EXPECT_EQ(preferred_language(), c.want);
    }
}

TEST(PreferredLanguage, ProcessEnvironmentGivesALanguageCode) {
    // Whatever the machine's environment, the out-parameter form must leave a non-empty code of
    // lowercase ASCII letters.
    std::string lang = "junk";
    preferred_language(lang);
    ASSERT_FALSE(lang.empty());
    for (char c : lang) EXPECT_TRUE(c >= 'a' && c <= 'z') << lang;
}

}  // namespace
}  // namespace osb
