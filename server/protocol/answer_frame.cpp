#include "server/protocol/answer_frame.h"

#include <cstdint>

#include "foundation/string_bridge.h"

namespace osb {

framed_answer answer_frame(std::string_view sign, std::string answer) {
    std::string text = checked_utf8(sign).value_or(std::string());
    // The body limit keeps every sign far below 4 GiB; a longer one could not be framed.
    if (text.size() > UINT32_MAX) text.clear();
    auto length = static_cast<std::uint32_t>(text.size());
    framed_answer frame;
    frame.head.reserve(4 + text.size());
    for (int shift = 0; shift < 32; shift += 8) {
        frame.head.push_back(static_cast<char>((length >> shift) & 0xff));
    }
    frame.head += text;
    frame.answer = std::move(answer);
    return frame;
}

}  // namespace osb
