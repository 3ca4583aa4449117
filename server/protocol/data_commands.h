// The data commands of the client protocol in one table: each command's name (its data path
// without the "/"), whether the HTTP server registers a path for it, whether it changes files,
// the title of the notice posted when it did nothing, and the handler that runs it. The
// registered paths (servlets/served_routes.h), the dispatch and the failure notices all come
// from this table. It knows a data source by its interface alone (server_data_source.h), whose
// command names its rows follow.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text.h"

namespace osb {

class name_value_list;
class server_data_source;

// What a handler works with: the request's pairs, its "path" value and the answer to fill.
struct command_context {
    server_data_source& source;
    const name_value_list& pairs;
    const std::string& path;
    std::string& answer;
};

// Runs the command's operation; 0 when nothing was done, 1 after a single-answer command, the
// number of entries of the answer's list after a list command.
using command_handler = int (*)(command_context&);

struct data_command {
    std::string_view name;
    bool registered;                 // the HTTP server serves the path "/" + name
    bool writes;                     // changes files: needs the "Support Writing" switch
    std::string_view failure_title;  // notice title when it did nothing; "" for none
    command_handler handler;
    // Its answer is a picture of screen size or more: it waits for room among the answers held
    // by what its client holds, where a small answer does not (data_line.h).
    bool large_answer = false;
};

// In the order of a data source's `commands` list.
extern const std::array<data_command, 16> data_commands;

// The table row of the command (compared exactly); null when there is none.
const data_command* find_data_command(std::string_view name);

// Calls the source's meta_write_coloring_rating_flagging for each path in order and appends
// the paths it answered true for to done.
void write_coloring_rating_flagging_list(server_data_source& source, const string_list& paths,
                                         const std::string& coloring, const std::string& rating,
                                         const std::string& flagging, string_list& done);

// The size of "resized_image" from its "resolution_size" text: 2560 for a text of fewer than
// two characters, else its leading integer, 1024 when that is 0.
int resized_image_size(const std::string& text);

// The registered data paths ("/thumbnail_image", ...), in table order.
std::vector<std::string> data_paths();

}  // namespace osb
