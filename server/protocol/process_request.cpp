#include "server/protocol/process_request.h"

#include "foundation/log.h"
#include "foundation/log_limit.h"
#include "foundation/text.h"
#include "server/protocol/data_commands.h"
#include "server/protocol/name_value_list.h"

namespace osb {

int process_request(server_data_source* source, data_source_request& request) {
    if (!source) return 0;
    const std::string& command = request.command;
    if (request.body.empty()) {
        // A client with the token can send these as often as it likes.
        static osb::log_limit lines;
        lines.log(osb::log_level::warning, "server", "No data received");
        return 0;
    }
    name_value_list pairs;
    pairs.parse(request.body, "&26");
    if (command.empty()) {
        static osb::log_limit lines;
        lines.log(osb::log_level::warning, "server",
                  "parser.count " + std::to_string(pairs.size()) + "  < 1");
        return 0;
    }
    // The source's `commands` are the table's names: a command without a row is not supported.
    const data_command* entry = request.row;
    if (!entry) {
        osb::logf(osb::log_level::warning, "server", "Unkown signature:%s", command.c_str());
        return 0;
    }
    request.datasign = pairs.get("datasign");
    // With writing switched off, a command that changes files is given no file to change.
    const std::string path = entry->writes && !source->write_enabled ? "" : pairs.get("path");
    command_context context{*source, pairs, path, request.answer};
    return entry->handler(context);
}

}  // namespace osb
