#include "server/server_log.h"

#include <cstdio>
#include <string>

namespace osb {

void log_line(std::string_view text) {
    std::string line(text);
    line.push_back('\n');
    // One write under stdio's own lock keeps lines of different threads apart.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace osb
