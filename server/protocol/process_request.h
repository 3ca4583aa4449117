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

// Calls the source's meta_write_coloring_rating_flagging for each path in order and appends
// the paths it answered true for to done.
void write_coloring_rating_flagging_list(server_data_source& source, const string_list& paths,
                                         const std::string& coloring, const std::string& rating,
                                         const std::string& flagging, string_list& done);

// The size of "resized_image" from its "resolution_size" text: 2560 for a text of fewer than
// two characters, else its leading integer, 1024 when that is 0.
int resized_image_size(const std::string& text);

// The data source of the running server: one desktop data source per request, with the
// switches copied in.
int serve_desktop_data(data_source_request& request, const data_switches& switches);

}  // namespace osb
