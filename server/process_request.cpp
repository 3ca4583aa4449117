/*
 * Carries out one data request against a server_data_source. process_request rejects a null
 * source, an empty body, an empty command and a command the source does not support, in that
 * order. It then parses the body into name-value pairs, takes "datasign" and "path" from them, and
 * runs the command's handler from a static table. Each handler calls the source and fills the
 * caller's answer string; its return value is the count of listed items for list commands, 1 for
 * images and sessions, 0 or 1 for file records, and 0 for meta_read and meta_write.
 * serve_desktop_data runs the same path against a fresh desktop_data_source set up from the
 * switches.
 */
#include "server/process_request.h"

#include <cstdio>
#include <functional>
#include <unordered_map>

#include "foundation/log.h"
#include "foundation/path.h"
#include "server/desktop_data_source.h"
#include "server/exif_record.h"
#include "server/file_record.h"
#include "server/image_answer.h"
#include "server/name_value_list.h"
#include "server/photo_paths.h"

namespace osb {
namespace {

// Every member is a reference to the caller's objects and is valid only for one process_request
// call; handlers write their result through `answer`.
struct request_context {
    server_data_source& source;
    const name_value_list& pairs;
    const std::string& path;
    std::string& answer;
};

using command_handler = std::function<int(request_context&)>;

// Joins the items with ";" behind the prefix and returns their count. For example,
// {"a.jpg","b.jpg"} with "files=" gives "files=a.jpg;b.jpg" and 2, while an empty list gives just
// "files=" and 0.
int list_answer(std::string_view prefix, const string_list& items, std::string& answer) {
    answer = std::string(prefix) + join(items, ";");
    return static_cast<int>(items.size());
}

// The answer of a path list command: each entry handed to the operation, the done ones listed.
int path_list_command(request_context& c,
                      void (server_data_source::*operation)(const string_list&, string_list&)) {
    string_list done;
    (c.source.*operation)(split(c.path, ";"), done);
    return list_answer("files=", done, c.answer);
}

int image_command(request_context& c,
                  const std::function<void(const std::string&, pix::data&)>& render) {
    pix::data jpeg;
    render(c.path, jpeg);
    // An empty image leaves the answer untouched, yet the command still returns 1.
    if (jpeg.length() > 0) {
        c.answer.assign(reinterpret_cast<const char*>(jpeg.bytes()), jpeg.length());
    }
    return 1;
}

// Adapts a data source member function into the rendering callback above.
int image_command(request_context& c,
                  void (server_data_source::*render)(const std::string&, pix::data&)) {
    return image_command(c, [&](const std::string& p, pix::data& out) {
        (c.source.*render)(p, out);
    });
}

// A record of one file; nothing when no file is at the path.
int record_command(request_context& c,
                   std::string (*make)(server_data_source&, const std::string&,
                                       const std::string&)) {
    // Returns 0 and leaves the answer unchanged when the path is not a regular file.
    if (!is_regular_file(c.path)) return 0;
    std::string name;
    file_name(c.path, name);
    c.answer = make(c.source, c.path, name);
    return 1;
}

const std::unordered_map<std::string_view, command_handler>& command_handlers() {
    using S = server_data_source;
    // The function-local static is built once, on the first call, and its initialization is
    // thread-safe; the string_view keys refer to string literals, so they outlive the map.
    static const std::unordered_map<std::string_view, command_handler> handlers = {
        {"fs_scan_folder_list",
         [](request_context& c) {
             string_list records;
             c.source.fs_scan_folder_list(c.path, records);
             return list_answer("folders=", records, c.answer);
         }},
        {"fs_scan_file_list",
         [](request_context& c) {
             string_list records;
             c.source.fs_scan_file_list(c.path, records);
             return list_answer("files=", records, c.answer);
         }},
        {"fs_search_file_list",
         [](request_context& c) {
             string_list paths;
             c.source.fs_search_file_list(c.path, c.pairs.get("orderby"), paths);
             return list_answer("files=", paths, c.answer);
         }},
        {"fs_recycle_file_list",
         [](request_context& c) { return path_list_command(c, &S::fs_recycle_file_list); }},
        {"meta_rotate_image_left",
         [](request_context& c) { return path_list_command(c, &S::meta_rotate_image_left); }},
        {"meta_rotate_image_right",
         [](request_context& c) { return path_list_command(c, &S::meta_rotate_image_right); }},
        {"meta_write_coloring_rating_flagging",
         [](request_context& c) {
             string_list done;
             write_coloring_rating_flagging_list(c.source, split(c.path, ";"),
                                                 c.pairs.get("coloring"), c.pairs.get("rating"),
                                                 c.pairs.get("flagging"), done);
             return list_answer("files=", done, c.answer);
         }},
        {"meta_read_coloring_rating_flagging_access",
         [](request_context& c) { return record_command(c, make_file_record); }},
        {"meta_read_exif", [](request_context& c) { return record_command(c, make_exif_record); }},
        {"thumbnail_image",
         [](request_context& c) { return image_command(c, &S::thumbnail_image); }},
        {"fullscreen_image",
         [](request_context& c) { return image_command(c, &S::fullscreen_image); }},
        {"fullresolution_image",
         [](request_context& c) { return image_command(c, &S::fullresolution_image); }},
        {"resized_image",
         [](request_context& c) {
             // The size is computed once, before rendering, and captured by reference into the
             // callback.
             const int size = resized_image_size(c.pairs.get("resolution_size"));
             return image_command(c, [&](const std::string& p, pix::data& out) {
                 c.source.resized_image(size, p, out);
             });
         }},
        {"client_session",
         [](request_context& c) {
             c.source.set_client_session(c.path, c.pairs.get("username"),
                                         c.pairs.get("password"), c.pairs.get("appversion"));
             return 1;
         }},
        {"meta_read", [](request_context&) { return 0; }},
        {"meta_write", [](request_context&) { return 0; }},
    };
    return handlers;
}

}  // namespace

void write_coloring_rating_flagging_list(server_data_source& source, const string_list& paths,
                                         const std::string& coloring, const std::string& rating,
                                         const std::string& flagging, string_list& done) {
    for (const std::string& path : paths) {
        // Only paths the source reports as written go into done, in their input order.
        if (source.meta_write_coloring_rating_flagging(path, coloring, rating, flagging)) {
            done.push_back(path);
        }
    }
}

int resized_image_size(const std::string& text) {
    // Text shorter than two characters gives the default size. For example, "5" gives
    // default_resized_size, "00" converts to 0 and gives fullscreen_size, and "640" gives 640.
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
    // The command is checked after parsing so that the warning can report how many pairs arrived.
    if (command.empty()) {
        osb::logf(osb::log_level::warning, "server", "parser.count %ld  < 1",
                  static_cast<long>(pairs.size()));
        return 0;
    }
    if (!source->is_supported_command(command)) {
        osb::logf(osb::log_level::warning, "server", "Unkown signature:%s", command.c_str());
        return 0;
    }
    // datasign is filled before the handler lookup, so it is set even when no handler exists and 0
    // is returned.
    datasign = pairs.get("datasign");
    const std::string path = pairs.get("path");

    const auto& handlers = command_handlers();
    const auto handler = handlers.find(command);
    // A command the source supports but the table lacks is answered with 0.
    if (handler == handlers.end()) return 0;
    request_context context{*source, pairs, path, answer};
    return handler->second(context);
}

int serve_desktop_data(data_source_request& request, const data_switches& switches) {
    // Each call builds its own data source, so no state carries over between requests; the
    // switches are applied before the request runs.
    desktop_data_source source(true);
    source.write_enabled = switches.support_writing;
    source.poster_images = switches.read_folder_thumbnail;
    return process_request(&source, request.command, request.body, request.datasign,
                           request.answer);
}

}  // namespace osb
