// Conversions between the core's texts: UTF-8 in std::string and one 32-bit code point per
// character in std::u32string / std::wstring, always validated; and the user's preferred
// language from the locale environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace osb {

// Whether bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// The text up to its first zero byte, or none when those bytes are not valid UTF-8.
[[nodiscard]] std::optional<std::string> checked_utf8(std::string_view bytes);

// Whole-text conversions; none when the input is not valid UTF-8 or holds a value that is
// no Unicode scalar value.
[[nodiscard]] std::optional<std::u32string> utf8_to_utf32(std::string_view text);
[[nodiscard]] std::optional<std::string> utf32_to_utf8(std::u32string_view text);
[[nodiscard]] std::optional<std::wstring> utf8_to_wstring(std::string_view text);
[[nodiscard]] std::optional<std::string> wstring_to_utf8(std::wstring_view text);

// The language code of the user's most preferred language ("en", "fr", ...), taken from the
// first of LANGUAGE, LC_ALL, LC_MESSAGES and LANG that is set and not empty (its first
// entry; "fr_FR.UTF-8" gives "fr"); "en" when none is set or the locale is C or POSIX.
void preferred_language(std::string& out);
std::string preferred_language();

}  // namespace osb
