// The body of every "200 OK" data answer: the client's sign with its length in front, then
// the answer bytes the data source produced.
#pragma once

#include <string>
#include <string_view>

namespace osb {

// Four bytes: the sign's length, unsigned 32-bit little-endian; the sign up to its first zero
// byte (nothing, with the length 0, when those bytes are not valid UTF-8); the answer bytes.
std::string answer_frame(std::string_view sign, std::string_view answer);

}  // namespace osb
