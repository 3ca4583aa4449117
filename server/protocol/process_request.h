// The dispatch of one data request: the body's pairs are read, the command's row of the table
// (looked up once, when the request was made) runs the operation it names, leaving the client's
// sign and the answer (record text or JPEG data) for the servlet to frame.
#pragma once

#include "server/protocol/data_source_request.h"
#include "server/source/server_data_source.h"

namespace osb {

// The body pairs are cut at "&26". Returns 0 when nothing was done, 1 after a single-answer
// command, the number of entries of the answer's list after a list command. The sign is copied
// only for a command the table holds (a row); the answer is replaced only when the command
// gives one.
int process_request(server_data_source* source, data_source_request& request);

}  // namespace osb
