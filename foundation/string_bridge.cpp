/*
 * Converts between UTF-8 and one code point per unit in u32string or wstring with strict
 * validation, and reads the preferred language from the locale environment. decode_one is the
 * single UTF-8 decoder behind both validation and decoding, while encode_one writes a value that
 * encode has already checked as one to four bytes. decode and encode stop at the first bad
 * sequence or non-scalar unit and answer nothing, so a result is either the whole text or none.
 * preferred_language takes the first usable locale variable in priority order and keeps the
 * lowercase letter prefix of its first entry.
 */
#include "foundation/string_bridge.h"

#include <cstdlib>

namespace osb {

namespace {

// The wstring conversions cast each unit straight to a code point, which is right only when
// wchar_t holds 32 bits.
static_assert(sizeof(wchar_t) == 4, "wide texts hold one 32-bit code point per character");

// Excludes the surrogate range D800–DFFF and everything past 10FFFF.
bool is_scalar_value(char32_t c) {
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Decodes one code point at text[i]; advances i. False on a malformed sequence.
bool decode_one(std::string_view text, size_t& i, char32_t& out) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b0 = byte(i);
    size_t extra;
    char32_t c;
    char32_t least;
    // C0 and C1 could only begin overlong two-byte forms, and F5..FF only values past U+10FFFF, so
    // those lead bytes are rejected before any continuation is read.
    if (b0 < 0x80) {
        out = b0;
        ++i;
        return true;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        extra = 1, c = b0 & 0x1F, least = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        extra = 2, c = b0 & 0x0F, least = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        extra = 3, c = b0 & 0x07, least = 0x10000;
    } else {
        return false;  // stray continuation byte, C0/C1 or F5..FF
    }
    // The lead byte and all its continuation bytes must fit: bytes E2 82 at the end give 2 <= 2, a
    // truncated sequence.
    if (text.size() - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
        unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) return false;
        c = (c << 6) | (b & 0x3F);
    }
    // Examples: E0 80 80 decodes to 0, below 0x800 and so overlong; ED A0 80 decodes to D800, a
    // surrogate; F4 90 80 80 decodes to 0x110000, too large.
    if (c < least || !is_scalar_value(c)) return false;  // overlong, surrogate, too large
    out = c;
    i += extra + 1;
    return true;
}

// c has been checked as a scalar value; the limits 0x80, 0x800 and 0x10000 choose one to four
// bytes, so U+20AC becomes E2 82 AC.
void encode_one(char32_t c, std::string& out) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

template <typename Wide>
std::optional<Wide> decode(std::string_view text) {
    Wide out;
    // One unit per input byte is the most the result can need.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t c;
        if (!decode_one(text, i, c)) return std::nullopt;
        out.push_back(static_cast<typename Wide::value_type>(c));
    }
    return out;
}

template <typename WideView>
std::optional<std::string> encode(WideView text) {
    std::string out;
    out.reserve(text.size());
    for (auto unit : text) {
        char32_t c = static_cast<char32_t>(unit);
        if (!is_scalar_value(c)) return std::nullopt;
        encode_one(c, out);
    }
    return out;
}

// The language code at the start of a locale name: "fr_FR.UTF-8" -> "fr"; empty when the
// name is C, POSIX or starts with no letters.
std::string language_code(std::string_view name) {
    std::string code;
    for (char c : name) {
        // Only ASCII letters are lowered, so the result does not depend on the current locale;
        // "C.UTF-8" gives "c", which is then cleared.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c < 'a' || c > 'z') break;
        code.push_back(c);
    }
    if (code == "c" || code == "posix") code.clear();
    return code;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        char32_t c;
        if (!decode_one(bytes, i, c)) return false;
    }
    return true;
}

std::optional<std::string> checked_utf8(std::string_view bytes) {
    // Everything from the first zero byte on is dropped before validation; with no zero byte, find
    // gives npos and the whole text is kept.
    std::string_view text = bytes.substr(0, bytes.find('\0'));
    if (!is_valid_utf8(text)) return std::nullopt;
    return std::string(text);
}

std::optional<std::u32string> utf8_to_utf32(std::string_view text) {
    return decode<std::u32string>(text);
}

std::optional<std::string> utf32_to_utf8(std::u32string_view text) {
    return encode(text);
}

std::optional<std::wstring> utf8_to_wstring(std::string_view text) {
    return decode<std::wstring>(text);
}

std::optional<std::string> wstring_to_utf8(std::wstring_view text) {
    return encode(text);
}

std::string preferred_language() {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        // LANGUAGE is a ":"-separated list, most preferred first.
        std::string_view entries(value);
        // Leading colons are skipped and only the first entry counts, so LANGUAGE=":de:en" gives
        // "de"; a value of only colons moves on to the next variable.
        size_t start = entries.find_first_not_of(':');
        if (start == std::string_view::npos) continue;
        entries.remove_prefix(start);
        std::string code = language_code(entries.substr(0, entries.find(':')));
        // A set variable whose first entry gives no code, such as C or POSIX, answers "en" at once
        // without reading the later variables.
        return code.empty() ? "en" : code;
    }
    return "en";
}

void preferred_language(std::string& out) {
    out = preferred_language();
}

}  // namespace osb
