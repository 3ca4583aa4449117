/*
 * Declares the data commands as a constexpr table of 16 rows, each with a name, two flags, a text
 * shown for some commands, a handler and, for three image commands, a trailing true. A
 * static_assert ties the row order to data_command_names, so a renamed or reordered row stops the
 * build. find_data_command looks up a row by its exact name. data_paths lists "/" plus the name of
 * every row marked registered, in table order. Handlers share the helpers below, which fill the
 * context's answer and return a count.
 */
#include "server/protocol/data_commands.h"

#include <functional>
#include <string>
#include <utility>

#include "foundation/file_queries.h"
#include "foundation/path.h"
#include "foundation/text.h"
#include "server/protocol/name_value_list.h"
#include "server/source/server_data_source.h"

namespace osb {
namespace {

using S = server_data_source;

// Joins the items with ";" behind the prefix and returns their count; an empty list gives the bare
// prefix and 0.
int list_answer(std::string_view prefix, const string_list& items, std::string& answer) {
    answer = std::string(prefix) + join(items, ";");
    return static_cast<int>(items.size());
}

// The answer of a path list command: each entry handed to the operation, the done ones listed.
int path_list_command(command_context& c,
                      void (server_data_source::*operation)(const string_list&, string_list&)) {
    string_list done;
    (c.source.*operation)(split(c.path, ";"), done);
    return list_answer("files=", done, c.answer);
}

int image_command(command_context& c,
                  const std::function<void(const std::string&, pix::data&)>& render) {
    pix::data jpeg;
    render(c.path, jpeg);
    // An empty image leaves the answer unchanged, but the command still returns 1.
    if (jpeg.length() > 0) {
        c.answer.assign(reinterpret_cast<const char*>(jpeg.bytes()), jpeg.length());
    }
    return 1;
}

int image_command(command_context& c,
                  void (server_data_source::*render)(const std::string&, pix::data&)) {
    return image_command(c, [&](const std::string& p, pix::data& out) { (c.source.*render)(p, out); });
}

// A record of one file; nothing when no file is at the path.
int record_command(command_context& c,
                   std::string (*make)(server_data_source&, const std::string&,
                                       const std::string&)) {
    // Returns 0 without an answer when the path is not a regular file.
    if (!is_regular_file(c.path)) return 0;
    std::string name;
    file_name(c.path, name);
    c.answer = make(c.source, c.path, name);
    return 1;
}

}  // namespace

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
    // Text shorter than two characters gives default_resized_size; a value that converts to 0
    // gives fullscreen_size, and "640" gives 640.
    if (text.size() < 2) return default_resized_size;
    const int size = string_to_int(text);
    return size == 0 ? fullscreen_size : size;
}

// The handlers are captureless lambdas, which convert to function pointers in a constant
// expression; the array size of 16 must match the row count.
constexpr std::array<data_command, 16> data_commands = {{
    {"fs_scan_folder_list", true, false, "",
     [](command_context& c) {
         string_list records;
         c.source.fs_scan_folder_list(c.path, records);
         return list_answer("folders=", records, c.answer);
     }},
    {"fs_scan_file_list", true, false, "",
     [](command_context& c) {
         string_list records;
         c.source.fs_scan_file_list(c.path, records);
         return list_answer("files=", records, c.answer);
     }},
    {"fs_recycle_file_list", true, true, "Move to trash",
     [](command_context& c) { return path_list_command(c, &S::fs_recycle_file_list); }},
    {"fs_search_file_list", false, false, "",
     [](command_context& c) {
         string_list paths;
         // A search refused for its cost answers nothing, so the client gets an error.
         if (!c.source.fs_search_file_list(c.path, c.pairs.get("orderby"), paths)) return 0;
         return list_answer("files=", paths, c.answer);
     }},
    {"meta_read", false, false, "", [](command_context&) { return 0; }},
    {"meta_write", false, true, "Change Metadata", [](command_context&) { return 0; }},
    {"meta_rotate_image_left", true, true, "Rotate Images",
     [](command_context& c) { return path_list_command(c, &S::meta_rotate_image_left); }},
    {"meta_rotate_image_right", true, true, "Rotate Images",
     [](command_context& c) { return path_list_command(c, &S::meta_rotate_image_right); }},
    {"meta_read_exif", true, false, "",
     [](command_context& c) { return record_command(c, make_exif_record); }},
    {"meta_read_coloring_rating_flagging_access", false, false, "",
     [](command_context& c) { return record_command(c, make_file_record); }},
    {"meta_write_coloring_rating_flagging", true, true, "Change Metadata",
     [](command_context& c) {
         string_list done;
         write_coloring_rating_flagging_list(c.source, split(c.path, ";"),
                                             c.pairs.get("coloring"), c.pairs.get("rating"),
                                             c.pairs.get("flagging"), done);
         return list_answer("files=", done, c.answer);
     }},
    {"thumbnail_image", true, false, "",
     [](command_context& c) { return image_command(c, &S::thumbnail_image); }},
    {"fullscreen_image", true, false, "",
     [](command_context& c) { return image_command(c, &S::fullscreen_image); }, true},
    {"fullresolution_image", true, false, "",
     [](command_context& c) { return image_command(c, &S::fullresolution_image); }, true},
    {"resized_image", true, false, "",
     [](command_context& c) {
         const int size = resized_image_size(c.pairs.get("resolution_size"));
         return image_command(c, [&](const std::string& p, pix::data& out) {
             c.source.resized_image(size, p, out);
         });
     },
     true},
    {"client_session", true, false, "",
     [](command_context& c) {
         c.source.set_client_session(c.path, c.pairs.get("username"), c.pairs.get("password"),
                                     c.pairs.get("appversion"));
         return 1;
     }},
}};

// The rows are the data source's commands, in the order of its `commands` list.
constexpr bool rows_follow_the_source() {
    // Runs at compile time and compares row i with data_command_names[i] for all 16 rows.
    for (std::size_t i = 0; i < data_commands.size(); ++i) {
        if (data_commands[i].name != data_command_names[i]) return false;
    }
    return true;
}
static_assert(rows_follow_the_source());

const data_command* find_data_command(std::string_view name) {
    // A linear scan over the rows; an unknown name gives null.
    for (const data_command& command : data_commands) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

std::vector<std::string> data_paths() {
    std::vector<std::string> paths;
    for (const data_command& command : data_commands) {
        // Rows not marked registered get no path. For example, the row "thumbnail_image" gives
        // "/thumbnail_image" when it is registered.
        if (!command.registered) continue;
        std::string path = "/";
        path += command.name;
        paths.push_back(std::move(path));
    }
    return paths;
}

}  // namespace osb
