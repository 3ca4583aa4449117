// The FTP volume browser: one command word per operation through the browser's request.
#include "desktop/ftp_volume_browser.h"

#include <atomic>
#include <charconv>

#include "desktop/ftp_listing.h"
#include "desktop/ftp_stream.h"
#include "desktop/web_commands.h"
#include "desktop/web_request.h"
#include "foundation/folder_walk.h"
#include "foundation/log.h"
#include "foundation/stopwatch.h"
#include "foundation/url.h"

namespace osb {
namespace {

// The most recently constructed browser, answered by ftp_volume_browser_instance.
std::atomic<ftp_volume_browser*> latest_browser{nullptr};

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        // ASCII-only folding: adding 32 maps 'A'..'Z' to 'a'..'z', and bytes of 128 and above must
        // match exactly.
        if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y))
            return false;
    }
    return true;
}

std::string_view without_scheme(std::string_view text) {
    if (text.size() >= 6 && same_ignoring_case(text.substr(0, 6), "ftp://")) text.remove_prefix(6);
    return text;
}

// The server text without its scheme and trailing "/".
std::string_view bare_server(std::string_view server) {
    server = without_scheme(server);
    while (!server.empty() && server.back() == '/') server.remove_suffix(1);
    return server;
}

// The path on its server of a browser path: what follows the host and port, "/" when
// nothing does.
std::string path_on_server(std::string_view path) {
    path = without_scheme(path);
    const std::size_t slash = path.find('/');
    return slash == std::string_view::npos ? std::string("/") : std::string(path.substr(slash));
}

// folder + "/" + name, without doubling a "/" that ends the folder.
std::string child_path(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
    return out;
}

// The length of child_path(folder, name).
std::size_t child_path_size(std::string_view folder, std::string_view name) {
    // Must equal child_path's length exactly, so the memory budget is counted before any string is
    // built: "/a" and "x" give 2+1+1 = 4.
    return folder.size() + (folder.empty() || folder.back() != '/' ? 1 : 0) + name.size();
}

// The server text as a log may show it: without a login ("user:password@") in front of the host.
std::string shown_server(std::string_view server) {
    server = bare_server(server);
    // The last "@" counts, so "u:p@x@host" shows as "host".
    const std::size_t at = server.rfind('@');
    return std::string(at == std::string_view::npos ? server : server.substr(at + 1));
}

void report_refusal(const std::string& command, std::string_view server) {
    logf(log_level::warning, "desktop",
         "FTP browser: %s refused: a path is not on %s or holds a line break", command.c_str(),
         shown_server(server).c_str());
}

}  // namespace

ftp_volume_browser::ftp_volume_browser() {
    request.auto_delete = false;
    set_capabilities(10, volume_kind_ftp);
    // The registration lasts until another browser is constructed or this one is destroyed.
    latest_browser.store(this);
}

ftp_volume_browser::~ftp_volume_browser() {
    ftp_volume_browser* self = this;
    // Clears the registration only while it still points here, so destroying an older browser
    // leaves a newer one registered.
    latest_browser.compare_exchange_strong(self, nullptr);
}

ftp_volume_browser* ftp_volume_browser_instance() {
    return latest_browser.load();
}

void ftp_volume_browser::set_server(std::string_view new_server, std::string_view new_user,
                                    std::string_view new_password) {
    server = new_server;
    user = new_user;
    password = new_password;
}

bool ftp_volume_browser::on_server(std::string_view path) const {
    const std::string_view own = bare_server(server);
    const std::string_view p = without_scheme(path);
    // A path holding a line break is refused before any comparison.
    if (holds_line_break(path)) return false;
    if (own.empty() || p.size() < own.size() || !same_ignoring_case(p.substr(0, own.size()), own))
        return false;
    return p.size() == own.size() || p[own.size()] == '/';
}

std::unique_ptr<ftp_reponse> ftp_volume_browser::send(const std::string& command,
                                                      std::string_view url, std::string_view first,
                                                      std::string_view second) {
    // Every field is set on each call, because the one request serves every operation and keeps
    // the last one's values.
    request.auto_delete = false;
    request.set_url(url);
    request.command = command;
    request.user = user;
    request.password = password;
    request.first_argument = first;
    request.second_argument = second;
    std::unique_ptr<thread_reponse> answer = request.execute();
    // The answer is taken as an ftp_reponse, as ftp_stream::open also takes it.
    return std::unique_ptr<ftp_reponse>(static_cast<ftp_reponse*>(answer.release()));
}

bool ftp_volume_browser::command_completes(const std::string& command, std::string_view first,
                                           std::string_view second) {
    const bool renaming = command == ftp_rename;
    // A rename needs both paths on this server.
    if (!on_server(first) || (renaming && !on_server(second))) {
        report_refusal(command, server);
        return false;
    }
    const std::unique_ptr<ftp_reponse> answer = send(
        command, server, path_on_server(first), renaming ? path_on_server(second) : std::string());
    // A missing answer counts as a failure.
    return answer && answer->code.value == 0;
}

std::optional<std::vector<char>> ftp_volume_browser::listing(const std::string& command,
                                                             std::string_view path) {
    // Preset so that a refusal, or a missing answer, leaves request_refused; only a real answer
    // replaces it.
    listing_code = request_refused;
    if (!on_server(path)) {
        report_refusal(command, server);
        return std::nullopt;
    }
    // For a listing the browser path itself is the url, with no arguments.
    const std::unique_ptr<ftp_reponse> answer = send(command, path);
    if (!answer) return std::nullopt;
    listing_code = answer->code.value;
    if (listing_code != 0) return std::nullopt;
    // The answer's bytes are taken over, not copied, and read in place.
    return answer->body.take_buffer();
}

template <typename List, typename Keeps, typename HeapBytes, typename Make>
void ftp_volume_browser::append_entries(const std::string& command, std::string_view path,
                                        const std::vector<char>& text, List& out, Keeps&& keeps,
                                        HeapBytes&& heap_bytes, Make&& make) {
    // The budget grows with the listing's size; when the entries would exceed it, listing_code
    // becomes request_too_large and the reason is logged.
    const std::size_t budget = listing_answer_budget(text.size());
    if (append_listing_lines(std::string_view(text.data(), text.size()), out, budget, keeps,
                             heap_bytes, make))
        return;
    listing_code = request_too_large;
    logf(log_level::warning, "desktop",
         "FTP %s of %s on %s refused: its %zu bytes would make entries taking more than the "
         "%zu bytes of memory a listing of that size may take",
         command.c_str(), path_on_server(path).c_str(), shown_server(server).c_str(), text.size(),
         budget);
}

open_option ftp_volume_browser::get_open_option(std::string_view path) {
    if (!on_server(path)) return open_option();
    const std::string url =
        without_scheme(path) == path ? "ftp://" + std::string(path) : std::string(path);
    return open_option(url, user, password);
}

bool ftp_volume_browser::get_volumes(string_list& out) {
    // The one volume is the server text as set_server gave it.
    out.push_back(server);
    return true;
}

bool ftp_volume_browser::get_folders(std::string_view path, bool, string_list& out) {
    stopwatch watch;
    watch.start();
    if (const std::optional<std::vector<char>> text = listing(ftp_nlist, path)) {
        append_entries(
            ftp_nlist, path, *text, out,
            [](std::string_view line, std::size_t) {
                // A name holding any dot, such as "a.txt" or "v1.2", is not taken as a folder.
                return line.find('.') == std::string_view::npos;
            },
            [&](std::string_view line) { return text_heap_bytes(child_path_size(path, line)); },
            [&](std::string_view line) { return child_path(path, line); });
    }
    watch.stop();
    log_message(watch, "scan_folder_list");
    // True when out holds any entry, including ones it held before the call.
    return !out.empty();
}

bool ftp_volume_browser::get_files(std::string_view path, bool, const string_list& filters,
                                   string_list& out) {
    if (const std::optional<std::vector<char>> text = listing(ftp_nlist, path)) {
        append_entries(
            ftp_nlist, path, *text, out,
            [&](std::string_view line, std::size_t) { return name_has_extension(line, filters); },
            [&](std::string_view line) { return text_heap_bytes(child_path_size(path, line)); },
            [&](std::string_view line) { return child_path(path, line); });
    }
    return !out.empty();
}

bool ftp_volume_browser::get_files_info(std::string_view path, bool, const string_list& filters,
                                        std::vector<file_info>& out) {
    if (const std::optional<std::vector<char>> text = listing(ftp_list, path)) {
        append_entries(
            ftp_list, path, *text, out,
            [&](std::string_view line, std::size_t index) {
                // A leading "total N" line of a long listing is skipped, and only in first
                // position.
                if (index == 0 && is_total_line(line)) return false;
                const std::optional<std::string_view> name = long_listing_name_in(line);
                // Lines whose name cannot be parsed are dropped.
                return name && name_has_extension(*name, filters);
            },
            [](std::string_view line) {
                return text_heap_bytes(long_listing_name_in(line).value_or("").size());
            },
            [](std::string_view line) {
                file_info record;
                // Only the name is filled in; the other fields keep their defaults.
                record.name = long_listing_name_in(line).value_or("");
                return record;
            });
    }
    return !out.empty();
}

std::unique_ptr<stream> ftp_volume_browser::open_stream(std::string_view path, int mode) {
    auto opened = std::make_unique<ftp_stream>();
    if (!on_server(path)) {
        // Mode 2 is logged as "read", every other mode as "write".
        report_refusal(mode == ftp_stream_read ? "read" : "write", server);
        // A refused path also answers a stream, one that was never opened.
        return opened;
    }
    // The stream's own request gets the limits of the browser's request.
    opened->request.take_limits_of(request);
    // The stream is answered also when the open failed: its caller asks it whether it opened.
    (void)opened->open(path, user, password, mode);
    return opened;
}

std::unique_ptr<stream> ftp_volume_browser::open_write_stream(std::string_view path) {
    return open_stream(path, ftp_stream_write);
}

std::unique_ptr<stream> ftp_volume_browser::open_read_stream(std::string_view path) {
    return open_stream(path, ftp_stream_read);
}

bool ftp_volume_browser::create_folder(std::string_view path) {
    return command_completes(ftp_mkd, path);
}

bool ftp_volume_browser::delete_folder(std::string_view path) {
    return command_completes(ftp_rmd, path);
}

bool ftp_volume_browser::rename_folder(std::string_view old_path, std::string_view new_path) {
    return command_completes(ftp_rename, old_path, new_path);
}

bool ftp_volume_browser::folder_exists(std::string_view path) {
    return command_completes(ftp_exist, path);
}

bool ftp_volume_browser::delete_file(std::string_view path) {
    return command_completes(ftp_dele, path);
}

bool ftp_volume_browser::rename_file(std::string_view old_path, std::string_view new_path) {
    return command_completes(ftp_rename, old_path, new_path);
}

bool ftp_volume_browser::file_exists(std::string_view path) {
    return command_completes(ftp_exist, path);
}

date_time ftp_volume_browser::get_file_date(std::string_view path) {
    // Only the command is sent: the date answered is now, whatever the server says.
    (void)command_completes(ftp_mdtm, path);
    return date_time::now();
}

std::int64_t ftp_volume_browser::get_file_size(std::string_view path) {
    if (!on_server(path)) return 0;
    // SIZE goes with the path as argument; a successful answer holds the size as decimal text.
    const std::unique_ptr<ftp_reponse> answer = send(ftp_size, server, path_on_server(path));
    if (!answer || answer->code.value != 0) return 0;
    // Back to the start of a memory stream: never fails.
    (void)answer->body.seek(0, seek_start);
    const std::string text = answer->body.read_rest();
    std::int64_t size = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
    // The whole text must parse: "1234" gives 1234, while "1234 " or "-5" give 0. A refused path
    // or a failed command also gives 0.
    return error == std::errc() && end == text.data() + text.size() && size >= 0 ? size : 0;
}

}  // namespace osb
