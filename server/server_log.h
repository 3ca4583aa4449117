// The server's log: one line at a time to standard error, whole lines even when several
// threads write at once. Never give it a password or a token.
#pragma once

#include <string_view>

namespace osb {

void log_line(std::string_view text);

}  // namespace osb
