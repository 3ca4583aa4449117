/*
 * Writes each text as an info line tagged "server".
 */
#include "server/server_log.h"

#include "foundation/log.h"

namespace osb {

void log_line(std::string_view text) { log(log_level::info, "server", text); }

}  // namespace osb
