// The file dialogs over the file-chooser portal.
#include "foundation/platform/file_dialogs.h"

#include <gio/gio.h>

#include "foundation/platform/glib_owners.h"
#include "foundation/platform/portal_file_chooser.h"
#include "foundation/text.h"

namespace osb {
namespace {

// Every letter as a bracket of both cases; the glob characters * ? [ taken literally.
std::string any_case_glob(std::string_view type) {
    // "jpg" becomes "*.[jJ][pP][gG]", and "a?b" becomes "*.[aA][?][bB]"; digits and dots are
    // copied as they are.
    std::string glob = "*.";
    for (char c : type) {
        const bool lower = c >= 'a' && c <= 'z';
        const bool upper = c >= 'A' && c <= 'Z';
        if (lower || upper) {
            // l is the lower-case form whatever case c had, and u is derived from l, so 'G' and
            // 'g' both give [gG].
            const char l = lower ? c : static_cast<char>(c - 'A' + 'a');
            const char u = static_cast<char>(l - 'a' + 'A');
            glob += '[';
            glob += l;
            glob += u;
            glob += ']';
        } else if (c == '*' || c == '?' || c == '[') {
            // Inside brackets these characters match only themselves, so a type such as "a*"
            // cannot match every name.
            glob += '[';
            glob += c;
            glob += ']';
        } else {
            glob += c;
        }
    }
    return glob;
}

// The path of the one chosen location; "" when it is no local path.
std::string first_path(const platform::file_chooser_answer& answer) {
    // Only the first location counts, even when the answer holds more.
    return answer.uris.empty() ? std::string() : path_from_file_uri(answer.uris.front());
}

platform::file_chooser_request typed_request(std::string_view types) {
    platform::file_chooser_request request;
    request.globs = file_type_globs(types);
    // "jpg;*;png" gives the filter name "jpg, png"; "*" and empty entries are skipped as in
    // file_type_globs, so the name lists the same types as the globs.
    for (const auto& type : split_at_char(types, ';')) {
        if (type == "*" || type.empty()) continue;
        if (!request.filter_name.empty()) request.filter_name += ", ";
        request.filter_name += type;
    }
    return request;
}

}  // namespace

std::vector<std::string> file_type_globs(std::string_view types) {
    std::vector<std::string> globs;
    for (const auto& type : split_at_char(types, ';')) {
        if (type == "*" || type.empty()) continue;
        globs.push_back(any_case_glob(type));
    }
    return globs;
}

std::string path_from_file_uri(std::string_view uri) {
    // The scheme is compared without regard to case before GLib parses the text, so any other
    // scheme gives "" at once.
    if (uri.size() < 7 || g_ascii_strncasecmp(uri.data(), "file://", 7) != 0) return {};
    const std::string text(uri);
    gchar* raw_host = nullptr;
    platform::glib_string path(g_filename_from_uri(text.c_str(), &raw_host, nullptr));
    const platform::glib_string host(raw_host);
    // A host other than localhost (in any case) names another machine, so it gives ""; a location
    // with no host, or with "localhost", passes.
    if (!path || (host && g_ascii_strcasecmp(host.get(), "localhost") != 0)) return {};
    return path.get();
}

bool choose_folder_with_option(std::string_view title, std::string& out,
                               std::string_view option_label, bool& option_checked) {
    platform::file_chooser_request request;
    request.title = title;
    request.directory = true;
    request.choice_label = option_label;
    request.choice_checked = option_checked;
    const auto answer = platform::run_file_chooser(request);
    if (!answer.confirmed) return false;
    std::string path = first_path(answer);
    if (path.empty()) return false;
    out = std::move(path);
    // The check box state is taken only when a label asked for a box and the portal answered it;
    // otherwise option_checked keeps its value.
    if (!option_label.empty() && answer.choice) option_checked = *answer.choice;
    return true;
}

bool choose_folder(std::string_view title, std::string& out) {
    bool unused = false;
    // The empty label asks for no check box, so unused is never changed or read.
    return choose_folder_with_option(title, out, "", unused);
}

bool choose_file(std::string& out, std::string_view types) {
    const auto answer = platform::run_file_chooser(typed_request(types));
    if (!answer.confirmed) return false;
    std::string path = first_path(answer);
    if (path.empty()) return false;
    out = std::move(path);
    return true;
}

bool choose_files(std::vector<std::string>& out, std::string_view types) {
    // Cleared first, so a cancel leaves out empty rather than holding an earlier choice.
    out.clear();
    auto request = typed_request(types);
    request.multiple = true;
    const auto answer = platform::run_file_chooser(request);
    if (!answer.confirmed) return false;
    for (const auto& uri : answer.uris) {
        std::string path = path_from_file_uri(uri);
        if (!path.empty()) out.push_back(std::move(path));
    }
    // A confirmed choice of only non-local locations counts as a cancel.
    return !out.empty();
}

std::string choose_save_path(std::string_view default_name) {
    platform::file_chooser_request request;
    request.save = true;
    request.current_name = default_name;
    const auto answer = platform::run_file_chooser(request);
    // A confirmed choice that is no local path gives "", the same as a cancel.
    return answer.confirmed ? first_path(answer) : std::string();
}

bool choose_application(std::string& out) {
    out.clear();
    auto request = typed_request("desktop");
    // Replaces the name "desktop" that typed_request built from the type list.
    request.filter_name = "Applications";
    const auto answer = platform::run_file_chooser(request);
    if (answer.confirmed) out = first_path(answer);
    // out was cleared above, so a cancel or a non-local location returns false with out empty.
    return !out.empty();
}

}  // namespace osb
