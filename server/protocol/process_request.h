// The dispatch of one data request: the body's pairs are read, the command is checked against
// the data source's list and the operation it names is run, leaving the client's sign and the
// answer (record text or JPEG data) for the servlet to frame.
#pragma once

#include <string>
#include <string_view>

#include "server/protocol/data_source_request.h"
#include "server/source/server_data_source.h"

namespace osb {

// The body pairs are cut at "&26". Returns 0 when nothing was done, 1 after a single-answer
// command, the number of entries of the answer's list after a list command. The sign is copied
// only for supported commands; the answer is replaced only when the command gives one.
int process_request(server_data_source* source, const std::string& command,
                    std::string_view body, std::string& datasign, std::string& answer);

}  // namespace osb
