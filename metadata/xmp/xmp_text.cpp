/*
 * Turns a packet's bytes into UTF-8 text and trims its trailing padding. packet_utf8 picks the
 * character form from a byte-order mark or, failing that, from where zero bytes fall in the first
 * unit. It decodes UTF-16 or UTF-32 units into a string the caller owns and returns a view of it,
 * or a view of the packet itself when the packet is already UTF-8. packet_without_padding works on
 * that text: when a long blank run lies between the last markup and the closing xpacket wrapper,
 * it copies the text without that run into a second string the caller owns. Each returned view
 * lives only as long as the buffer it points into.
 */
#include "metadata/xmp/xmp_text.h"

#include <string.h>

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace meta {
namespace {

enum class xmp_char_form { utf8, utf16_be, utf16_le, utf32_be, utf32_le };

// Appends one code point (at most U+10FFFF, no surrogate) in UTF-8.
void put_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool is_high_surrogate(std::uint32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool is_low_surrogate(std::uint32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// The code units of `width` bytes, decoded; false on broken text.
bool decode(bytes_view text, std::size_t width, bool big_endian, std::string& out) {
    if (text.size() % width != 0) return false;
    // Builds one unit from `width` bytes in the chosen order; the UTF-16 big-endian bytes 00 41
    // give 0x41.
    auto unit = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < width; ++i)
            v |= std::uint32_t{text[at + i]} << (8 * (big_endian ? width - 1 - i : i));
        return v;
    };
    out.clear();
    out.reserve(text.size() / width);  // the size of ASCII text; more grows as needed
    for (std::size_t at = 0; at < text.size(); at += width) {
        std::uint32_t c = unit(at);
        if (width == 2 && is_high_surrogate(c)) {
            // A high surrogate in the last unit has no partner, so the text counts as broken.
            if (text.size() - at < 2 * width) return false;
            const std::uint32_t low = unit(at + width);
            if (!is_low_surrogate(low)) return false;
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            at += width;
        } else if (is_high_surrogate(c) || is_low_surrogate(c) || c > 0x10FFFF) {
            return false;
        }
        put_utf8(out, c);
    }
    return true;
}

// UTF-32 marks are tested first because the little-endian one, FF FE 00 00, begins with the UTF-16
// one. Without a mark, the zeros around an ASCII character decide: 3C 00 3F 00 gives UTF-16
// little-endian.
xmp_char_form packet_char_form(bytes_view p) {
    const std::size_t n = p.size();
    if (n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0xFE && p[3] == 0xFF)
        return xmp_char_form::utf32_be;
    if (n >= 4 && p[0] == 0xFF && p[1] == 0xFE && p[2] == 0 && p[3] == 0)
        return xmp_char_form::utf32_le;
    if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) return xmp_char_form::utf16_be;
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) return xmp_char_form::utf16_le;
    if (n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] != 0) return xmp_char_form::utf32_be;
    if (n >= 4 && p[0] != 0 && p[1] == 0 && p[2] == 0 && p[3] == 0) return xmp_char_form::utf32_le;
    if (n >= 2 && p[0] == 0 && p[1] != 0) return xmp_char_form::utf16_be;
    if (n >= 2 && p[0] != 0 && p[1] == 0) return xmp_char_form::utf16_le;
    return xmp_char_form::utf8;
}

bool is_xml_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// True when every byte of the run is a blank; sixteen bytes a step where the processor can.
bool all_blank(std::string_view run) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(' '), line_feed = _mm_set1_epi8('\n'),
                  carriage_return = _mm_set1_epi8('\r'), tab = _mm_set1_epi8('\t');
    for (; i + 16 <= run.size(); i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(run.data() + i));
        const __m128i blank =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, line_feed)),
                         _mm_or_si128(_mm_cmpeq_epi8(v, carriage_return), _mm_cmpeq_epi8(v, tab)));
        // Each byte is compared with all four blanks at once; a mask other than 0xFFFF means some
        // byte matched none. The loop below finishes a tail of fewer than 16 bytes.
        if (_mm_movemask_epi8(blank) != 0xFFFF) return false;
    }
#endif
    for (; i < run.size(); ++i)
        if (!is_xml_blank(run[i])) return false;
    return true;
}

// Runs shorter than this are left in place: leaving them out would cost more than it saves.
constexpr std::size_t least_padding_left_out = 256;

}  // namespace

std::optional<std::string_view> packet_utf8(bytes_view packet, std::string& decoded) {
    const xmp_char_form form = packet_char_form(packet);
    if (form == xmp_char_form::utf8)
        return std::string_view(reinterpret_cast<const char*>(packet.data()), packet.size());
    const bool big_endian = form == xmp_char_form::utf16_be || form == xmp_char_form::utf32_be;
    const std::size_t width =
        form == xmp_char_form::utf16_be || form == xmp_char_form::utf16_le ? 2 : 4;
    if (!decode(packet, width, big_endian, decoded)) return std::nullopt;
    std::string_view text(decoded);
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // the byte-order mark
    return text;
}

std::string_view packet_without_padding(std::string_view text, std::string& joined) {
    std::size_t end = text.size();
    while (end > 0 && is_xml_blank(text[end - 1])) --end;
    if (end < 2 || text.substr(end - 2, 2) != "?>") return text;
    // Finds the last "<?xpacket" that starts before the closing "?>".
    const std::size_t trailer = text.rfind("<?xpacket", end - 2);
    if (trailer == std::string_view::npos) return text;
    const std::string_view wrapper = text.substr(trailer, end - trailer);
    // The wrapper must be an end marker holding no other "?>", so everything from `trailer` to
    // `end` is that single instruction.
    if (!wrapper.starts_with("<?xpacket end=") || wrapper.find("?>") != wrapper.size() - 2)
        return text;
    // The run begins after the last markup before the wrapper; a text with anything else
    // there is left as it stands.
    const void* markup_end = ::memrchr(text.data(), '>', trailer);
    if (!markup_end) return text;
    const auto blanks =
        static_cast<std::size_t>(static_cast<const char*>(markup_end) - text.data()) + 1;
    // Example: with the last '>' at index 999 and the wrapper at 5000, `blanks` is 1000 and the
    // run is 4000 bytes, long enough to test.
    if (trailer - blanks < least_padding_left_out) return text;
    if (!all_blank(text.substr(blanks, trailer - blanks))) return text;
    joined.clear();
    joined.reserve(blanks + (text.size() - trailer));
    // The result keeps the text up to and including the last markup, then the wrapper and whatever
    // follows it.
    joined.append(text.substr(0, blanks));
    joined.append(text.substr(trailer));
    return joined;
}

}  // namespace meta
