// Opening locations and files through GIO's application registry and launch service.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/platform/glib_owners.h"
#include "foundation/url_open.h"

namespace osb {

namespace {

using platform::glib_error;
using platform::glib_string;

struct app_info_unref {
    void operator()(GAppInfo* info) const { g_object_unref(info); }
};
using app_info = std::unique_ptr<GAppInfo, app_info_unref>;

struct file_unref {
    void operator()(GFile* file) const { g_object_unref(file); }
};
using gfile = std::unique_ptr<GFile, file_unref>;

// What a launch is given for one target: its location, and the argument an executable gets.
struct launch_item {
    std::string uri;
    std::string argument;
};

bool is_location(std::string_view text) { return text.find("://") != std::string_view::npos; }

// The launch would cut a text at its first NUL and open something else.
bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A local file's item: its location, and its absolute path as the argument, which begins with
// "/" and so is never taken for an option ("-n" in the current folder is passed as "/.../-n").
std::optional<launch_item> file_item(const std::string& path) {
    gfile file(g_file_new_for_path(path.c_str()));
    glib_string uri(g_file_get_uri(file.get()));
    glib_string absolute(g_file_get_path(file.get()));
    if (!uri || !absolute || absolute.get()[0] != '/') return std::nullopt;
    return launch_item{uri.get(), absolute.get()};
}

// A plain path is the file at that path; anything else must parse as a location, whose scheme
// begins with a letter (so it is never taken for an option either).
std::optional<launch_item> item_for(std::string_view target) {
    if (target.empty() || has_nul(target)) return std::nullopt;
    const std::string text(target);
    if (!is_location(target)) return file_item(text);
    if (!is_ascii_letter(text.front()) || !g_uri_is_valid(text.c_str(), G_URI_FLAGS_NONE, nullptr))
        return std::nullopt;
    return launch_item{text, text};
}

bool names_item(const std::string& path, bool folder_allowed) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return false;
    return folder_allowed || !S_ISDIR(info.st_mode);
}

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool report(bool launched, GError* raw, std::string_view what) {
    const glib_error error(raw);
    if (!launched) {
        logf(log_level::debug, "foundation", "Could not open %.*s: %s",
             static_cast<int>(what.size()), what.data(),
             error ? error->message : "no application");
    }
    return launched;
}

// One launch request of an application at a path: a desktop entry gets the locations, an
// executable is started with the arguments (no shell in between).
bool launch_application(const std::string& application, const std::vector<launch_item>& items) {
    if (has_nul(application) || !names_item(application, false)) return false;
    GError* raw = nullptr;
    if (ends_with(application, ".desktop")) {
        app_info info(G_APP_INFO(g_desktop_app_info_new_from_filename(application.c_str())));
        if (!info) return report(false, nullptr, application);
        GList* uris = nullptr;
        for (const launch_item& item : items)
            uris = g_list_append(uris, const_cast<char*>(item.uri.c_str()));
        const bool launched = g_app_info_launch_uris(info.get(), uris, nullptr, &raw);
        g_list_free(uris);
        return report(launched, raw, application);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(application.c_str()));
    for (const launch_item& item : items) argv.push_back(const_cast<char*>(item.argument.c_str()));
    argv.push_back(nullptr);
    const bool launched = g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr,
                                        nullptr, nullptr, &raw);
    return report(launched, raw, application);
}

}  // namespace

bool open_url(std::string_view url) { return open_with_application({}, url); }

bool open_with_application(std::string_view application, std::string_view target) {
    if (has_nul(application) || has_nul(target)) return false;
    const std::optional<launch_item> item = item_for(target);
    if (application.empty()) {
        if (!item) return false;
        GError* raw = nullptr;
        const bool launched = g_app_info_launch_default_for_uri(item->uri.c_str(), nullptr, &raw);
        return report(launched, raw, item->uri);
    }
    std::vector<launch_item> items;
    if (item) items.push_back(*item);
    return launch_application(std::string(application), items);
}

bool open_files_with_application(std::string_view application,
                                 std::span<const std::string> paths) {
    if (has_nul(application)) return false;
    std::vector<launch_item> items;
    for (const std::string& path : paths) {
        if (has_nul(path) || !names_item(path, true)) return false;
        std::optional<launch_item> item = file_item(path);
        if (!item) return false;
        items.push_back(std::move(*item));
    }
    return launch_application(std::string(application), items);
}

}  // namespace osb
