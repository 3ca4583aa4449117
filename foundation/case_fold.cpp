// Simple case folding and turning of names, through GLib's character tables.
#include "foundation/case_fold.h"

#include <glib.h>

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

// The character's simple case folding: the small letter of its capital, one character (the
// Kelvin sign gives "k", "ß" stays "ß").
gunichar simple_fold(gunichar c) {
    return g_unichar_tolower(g_unichar_toupper(c));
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
        append_utf8(out, g_unichar_isupper(c)   ? g_unichar_tolower(c)
                         : g_unichar_islower(c) ? g_unichar_toupper(c)
                                                : c);
    }
    return out;
}

}  // namespace osb
