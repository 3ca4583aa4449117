// The body of every "200 OK" data answer: the client's sign with its length in front, then
// the answer bytes the data source produced. The frame is kept in two pieces, so that the
// answer bytes go to the socket where the data source made them, never copied behind the sign.
#pragma once

#include <string>
#include <string_view>

namespace osb {

struct framed_answer {
    // Four bytes, the sign's length, unsigned 32-bit little-endian; then the sign up to its
    // first zero byte (nothing, with the length 0, when those bytes are not valid UTF-8).
    std::string head;
    // The answer bytes, which follow the head on the wire.
    std::string answer;
};

// The frame of the sign and the answer (moved in, not copied).
framed_answer answer_frame(std::string_view sign, std::string answer);

}  // namespace osb
