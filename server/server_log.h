// The server's log lines: info lines of the program's one log (foundation/log.h). Never give it
// a password or a token.
#pragma once

#include <string_view>

namespace osb {

void log_line(std::string_view text);

}  // namespace osb
