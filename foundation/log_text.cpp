// Control characters and line separators of log text shown as '?'.
#include "foundation/log_text.h"

namespace osb {

std::string shown_in_log(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = [&](std::size_t k) {
            return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
        };
        // C0 bytes other than tab, and DEL, are single bytes, each becoming one '?'.
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
            shown.push_back('?');
        } else if (byte == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) {
            shown.push_back('?');  // C1: U+0080 to U+009F
            i += 1;
        } else if (byte == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) {
            shown.push_back('?');  // U+2028, U+2029
            i += 2;
        } else {
            shown.push_back(static_cast<char>(byte));
        }
    }
    return shown;
}

}  // namespace osb
