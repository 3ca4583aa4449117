#include "server/protocol/answer_frame.h"

#include <cstdint>

#include "foundation/string_bridge.h"

namespace osb {

std::string answer_frame_head(std::string_view sign) {
    std::string text = checked_utf8(sign).value_or(std::string());
    // The body limit keeps every sign far below 4 GiB; a longer one could not be framed.
    if (text.size() > UINT32_MAX) text.clear();
    auto length = static_cast<std::uint32_t>(text.size());
    std::string head;
    head.reserve(4 + text.size());
    for (int shift = 0; shift < 32; shift += 8) {
        head.push_back(static_cast<char>((length >> shift) & 0xff));
    }
    head += text;
    return head;
}

}  // namespace osb
