// Case folding and turning of names one character for one, through GLib's character tables
// and the pairs beyond letters that the volumes' up-case tables hold.
#include "foundation/case_fold.h"

#include <glib.h>

#include <algorithm>

namespace osb {
namespace {

bool is_ascii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

bool is_utf8(std::string_view text) {
    return g_utf8_validate_len(text.data(), static_cast<gsize>(text.size()), nullptr) != 0;
}

char lower_ascii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char turned_ascii(char c) {
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    return c;
}

bool has_ascii_letter(std::string_view text) {
    for (const char c : text)
        if (lower_ascii(c) >= 'a' && lower_ascii(c) <= 'z') return true;
    return false;
}

// The other character of the case pair c belongs to, or c itself: a letter and its simple
// case mapping where each maps to the other (é and É; not the Kelvin sign, whose small letter
// is k, nor ı, whose capital is I), and the Roman numerals and circled letters, which the
// up-case tables of exFAT and NTFS pair too although Unicode does not count them as letters.
gunichar partner(gunichar c) {
    if (c >= 0x2160 && c <= 0x216F) return c + 0x10;
    if (c >= 0x2170 && c <= 0x217F) return c - 0x10;
    if (c >= 0x24B6 && c <= 0x24CF) return c + 26;
    if (c >= 0x24D0 && c <= 0x24E9) return c - 26;
    const gunichar upper = g_unichar_toupper(c);
    if (upper != c && g_unichar_tolower(upper) == c) return upper;
    const gunichar lower = g_unichar_tolower(c);
    if (lower != c && g_unichar_toupper(lower) == c) return lower;
    return c;
}

constexpr gunichar final_sigma = 0x03C2;
constexpr gunichar small_sigma = 0x03C3;

// The character that stands for c's case pair (the later of the two, as "a" for "A"); the final
// sigma folds with the sigma, as exFAT's table (exfatprogs) compares it.
gunichar simple_fold(gunichar c) {
    if (c == final_sigma) return small_sigma;
    return std::max(c, partner(c));
}

void append_utf8(std::string& out, gunichar c) {
    gchar bytes[6];
    out.append(bytes, static_cast<std::size_t>(g_unichar_to_utf8(c, bytes)));
}

}  // namespace

std::string fold_case(std::string_view text) {
    // Most names are ASCII: folded without GLib.
    if (is_ascii(text) || !is_utf8(text)) {
        std::string out(text);
        for (char& c : out) c = lower_ascii(c);
        return out;
    }
    std::string out;
    out.reserve(text.size());
    for (const gchar* at = text.data(); at < text.data() + text.size(); at = g_utf8_next_char(at))
        append_utf8(out, simple_fold(g_utf8_get_char(at)));
    return out;
}

bool same_folded(std::string_view a, std::string_view b) {
    if (is_ascii(a) && is_ascii(b)) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
        return true;
    }
    return fold_case(a) == fold_case(b);
}

std::string turned_case(std::string_view text) {
    std::string out(text);
    if (has_ascii_letter(text) || !is_utf8(text)) {
        for (char& c : out) c = turned_ascii(c);
        return out;
    }
    out.clear();
    for (const gchar* at = text.data(); at < text.data() + text.size(); at = g_utf8_next_char(at)) {
        const gunichar c = g_utf8_get_char(at);
        append_utf8(out, partner(c));
    }
    return out;
}

}  // namespace osb
