#include "server/protocol/process_request.h"

#include "foundation/log.h"
#include "foundation/text.h"
#include "server/protocol/data_commands.h"
#include "server/protocol/name_value_list.h"
#include "server/source/desktop_data_source.h"
#include "server/source/image_answer.h"

namespace osb {

void write_coloring_rating_flagging_list(server_data_source& source, const string_list& paths,
                                         const std::string& coloring, const std::string& rating,
                                         const std::string& flagging, string_list& done) {
    for (const std::string& path : paths) {
        if (source.meta_write_coloring_rating_flagging(path, coloring, rating, flagging)) {
            done.push_back(path);
        }
    }
}

int resized_image_size(const std::string& text) {
    if (text.size() < 2) return default_resized_size;
    const int size = string_to_int(text);
    return size == 0 ? fullscreen_size : size;
}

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

int serve_desktop_data(data_source_request& request, const data_switches& switches) {
    desktop_data_source source;
    source.write_enabled = switches.support_writing;
    source.poster_images = switches.read_folder_thumbnail;
    return process_request(&source, request.command, request.body, request.datasign,
                           request.answer);
}

}  // namespace osb
