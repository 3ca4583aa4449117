/*
 * Builds data request records with the command's table row looked up once, and gives a data source
 * handler that answers nothing.
 */
#include "server/protocol/data_source_request.h"

#include <utility>

#include "server/protocol/data_commands.h"

namespace osb {

data_source_request make_data_request(std::string command, std::string body) {
    data_source_request request;
    // The row is found before the command is moved into the record, while the argument still holds
    // the name.
    request.row = find_data_command(command);
    request.command = std::move(command);
    request.body = std::move(body);
    return request;
}

int answer_nothing(data_source_request&, const data_switches&) {
    return 0;
}

}  // namespace osb
