// The body of every "200 OK" data answer: the client's sign with its length in front, then
// the answer bytes the data source produced. The head is made on its own, so that the answer
// bytes go to the socket as they are, never copied behind it.
#pragma once

#include <string>
#include <string_view>

namespace osb {

// The frame's head: four bytes, the sign's length, unsigned 32-bit little-endian; then the
// sign up to its first zero byte (nothing, with the length 0, when those bytes are not valid
// UTF-8). The answer bytes follow it.
std::string answer_frame_head(std::string_view sign);

}  // namespace osb
