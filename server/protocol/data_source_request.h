// The record that carries one data request from the data servlet to the data source on the
// request worker thread, and the seam through which the data source is called.
#pragma once

#include <functional>
#include <string>

#include "server/server_settings.h"

namespace osb {

struct data_command;

struct data_source_request {
    std::string command;   // the request path without its first "/", e.g. "thumbnail_image"
    // The command's row of the data command table, looked up once when the request is made
    // (make_data_request); null when the table has none.
    const data_command* row = nullptr;
    std::string body;      // the request body's bytes as received (empty when there was none)
    std::string datasign;  // out: the client's sign, "datasign" of the body
    std::string answer;    // out: the answer bytes (record text or JPEG data)
};

// The request record of a data request: the command, its row of the table and the body.
data_source_request make_data_request(std::string command, std::string body);

// Runs one data request on the request worker thread: builds a data source with the switches,
// fills datasign and answer, and returns 0 when nothing was done, 1 after a single-answer
// command, or the number of entries of a list answer. May throw; the caller catches.
using data_source_handler =
    std::function<int(data_source_request& request, const data_switches& switches)>;

// A data source that serves nothing: every request is left without sign or answer.
int answer_nothing(data_source_request& request, const data_switches& switches);

}  // namespace osb
