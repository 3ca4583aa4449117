#include "server/protocol/process_request.h"

#include "foundation/log.h"
#include "foundation/text.h"
#include "server/protocol/data_commands.h"
#include "server/protocol/name_value_list.h"

namespace osb {

int process_request(server_data_source* source, const std::string& command,
                    std::string_view body, std::string& datasign, std::string& answer) {
    if (!source) return 0;
    if (body.empty()) {
        osb::log(osb::log_level::warning, "server", "No data received");
        return 0;
    }
    name_value_list pairs;
    pairs.parse(body, "&26");
    if (command.empty()) {
        osb::logf(osb::log_level::warning, "server", "parser.count %ld  < 1",
                  static_cast<long>(pairs.size()));
        return 0;
    }
    if (!source->is_supported_command(command)) {
        osb::logf(osb::log_level::warning, "server", "Unkown signature:%s", command.c_str());
        return 0;
    }
    const data_command* entry = find_data_command(command);
    if (!entry) return 0;
    datasign = pairs.get("datasign");
    // With writing switched off, a command that changes files is given no file to change.
    const std::string path = entry->writes && !source->write_enabled ? "" : pairs.get("path");
    command_context context{*source, pairs, path, answer};
    return entry->handler(context);
}

}  // namespace osb
