// Unicode case folding and turning of names, through GLib.
#include "foundation/case_fold.h"

#include <glib.h>

#include <memory>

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

struct g_deleter {
    void operator()(gchar* p) const { g_free(p); }
};

}  // namespace

std::string fold_case(std::string_view text) {
    // Most names are ASCII: folded without GLib's allocation.
    if (is_ascii(text) || !is_utf8(text)) {
        std::string out(text);
        for (char& c : out) c = lower_ascii(c);
        return out;
    }
    const std::unique_ptr<gchar, g_deleter> folded(
        g_utf8_casefold(text.data(), static_cast<gssize>(text.size())));
    return folded ? std::string(folded.get()) : std::string(text);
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
    std::string out;
    if (is_ascii(text) || !is_utf8(text)) {
        out.assign(text);
        for (char& c : out) c = turned_ascii(c);
        return out;
    }
    out.reserve(text.size());
    const gchar* at = text.data();
    const gchar* const end = text.data() + text.size();
    while (at < end) {
        const gunichar c = g_utf8_get_char(at);
        const gunichar turned = g_unichar_isupper(c)   ? g_unichar_tolower(c)
                                : g_unichar_islower(c) ? g_unichar_toupper(c)
                                                       : c;
        gchar bytes[6];
        out.append(bytes, static_cast<std::size_t>(g_unichar_to_utf8(turned, bytes)));
        at = g_utf8_next_char(at);
    }
    return out;
}

}  // namespace osb
