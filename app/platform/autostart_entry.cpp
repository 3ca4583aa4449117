/*
 * Reads and writes the desktop's autostart entry with GLib's key-file parser. startAtLogin counts
 * the entry only when it is not hidden, not switched off, and the first word of its Exec, unquoted
 * by exec_program, equals the program path. setStartAtLogin compares against that check first; it
 * deletes the file to switch off, and otherwise writes a fresh entry whose Exec comes from
 * exec_quote, so exec_quote and exec_program must stay inverse. observe hands the entry path to a
 * file watch.
 */
#include "app/platform/autostart_entry.h"

#include <errno.h>
#include <glib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "foundation/file_ops.h"
#include "foundation/platform/glib_owners.h"
#include "foundation/platform/xdg_dirs.h"

namespace osb::platform {

namespace {

constexpr const char* entry_group = "Desktop Entry";

// A missing key or a value that is not a boolean reads as false, because the error is discarded.
bool flag(GKeyFile* file, const char* key) {
    return g_key_file_get_boolean(file, entry_group, key, nullptr);
}

}  // namespace

autostart_entry::autostart_entry(std::string folder, std::string program)
    : folder_(std::move(folder)), program_(std::move(program)) {}

bool autostart_entry::startAtLogin() {
    if (folder_.empty() || program_.empty()) return false;
    key_file file(g_key_file_new());
    if (!g_key_file_load_from_file(file.get(), entry_path().c_str(), G_KEY_FILE_NONE, nullptr))
        return false;
    if (flag(file.get(), "Hidden")) return false;
    // The GNOME switch counts only when present: an entry without that key stays on.
    if (g_key_file_has_key(file.get(), entry_group, "X-GNOME-Autostart-enabled", nullptr) &&
        !flag(file.get(), "X-GNOME-Autostart-enabled")) {
        return false;
    }
    glib_string exec(
        g_key_file_get_string(file.get(), entry_group, "Exec", nullptr));
    // Compares the unquoted first word, so an entry naming another program, or one with an
    // unclosed quote, does not count.
    return exec && exec_program(exec.get()) == program_;
}

bool autostart_entry::setStartAtLogin(bool on) {
    failure_.clear();
    if (folder_.empty() || program_.empty()) {
        failure_ = folder_.empty() ? "No home folder is known, so there is no autostart folder.\n"
                                   : "The running program's path is not known.\n";
        return false;
    }
    bool present = startAtLogin();
    // Nothing is done when the entry already matches; switching on over a hidden entry, or one
    // naming another program, rewrites it.
    if (on == present) return true;
    if (!on) {
        // ENOENT counts as success, in case the file went away between the check and the unlink.
        if (::unlink(entry_path().c_str()) == 0 || errno == ENOENT) return true;
        failure_ = "The autostart entry " + entry_path() +
                   " could not be removed: " + std::strerror(errno) + "\n";
        return false;
    }

    key_file file(g_key_file_new());
    g_key_file_set_string(file.get(), entry_group, "Type", "Application");
    g_key_file_set_string(file.get(), entry_group, "Name", "Kestrelview Server");
    g_key_file_set_string(file.get(), entry_group, "Comment",
                          "Serves your photos to the Kestrelview app");
    g_key_file_set_string(file.get(), entry_group, "Exec", exec_quote(program_).c_str());
    g_key_file_set_boolean(file.get(), entry_group, "Terminal", false);
    g_key_file_set_boolean(file.get(), entry_group, "X-GNOME-Autostart-enabled", true);
    if (!make_folders(folder_)) {
        failure_ = "The autostart folder " + folder_ + " could not be made.\n";
        return false;
    }
    // g_key_file_save_to_file writes a temporary file and renames it into place.
    GError* raw = nullptr;
    bool saved = g_key_file_save_to_file(file.get(), entry_path().c_str(), &raw);
    glib_error error(raw);
    if (!saved) {
        failure_ = "The autostart entry " + entry_path() +
                   " could not be written: " + (error ? error->message : "unknown error") + "\n";
    }
    return saved;
}

void autostart_entry::observe(std::function<void()> login_items_changed) {
    watch_.reset();
    // The old watch is dropped first, so an empty callback or an unknown folder leaves no watch
    // running.
    if (!login_items_changed || folder_.empty()) return;
    watch_ = std::make_unique<file_watch>(std::vector<std::string>{entry_path()},
                                          std::move(login_items_changed));
}

std::string autostart_folder() {
    std::string config = xdg_config_home(home_folder());
    if (config.empty()) return {};
    return config + "/autostart";
}

std::string own_program_path() {
    std::error_code error;
    // The error_code overload reports failure through `error` instead of throwing.
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

std::string exec_quote(const std::string& program) {
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    // Example: /opt/My App/server holds a space, so it is written inside double quotes;
    // /usr/bin/server is written bare.
    bool needs_quotes = program.find_first_of(reserved) != std::string::npos;
    std::string out = needs_quotes ? "\"" : "";
    for (char c : program) {
        // All four of these characters are reserved, so they only ever appear in the quoted form,
        // where each gets a backslash.
        if (needs_quotes && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        // A lone percent sign would start a field code.
        if (c == '%') out += '%';
        out += c;
    }
    if (needs_quotes) out += '"';
    return out;
}

std::string exec_program(const std::string& exec) {
    std::size_t i = 0;
    while (i < exec.size() && exec[i] == ' ') ++i;
    // Only a double quote opens a quoted word; leading spaces are skipped first.
    bool quoted = i < exec.size() && exec[i] == '"';
    if (quoted) ++i;
    std::string out;
    for (; i < exec.size(); ++i) {
        char c = exec[i];
        if (quoted && c == '"') return out;
        if (!quoted && c == ' ') return out;
        // Inside quotes a backslash takes the next character literally, undoing exec_quote's
        // escape; a trailing backslash is kept as is.
        if (quoted && c == '\\' && i + 1 < exec.size()) c = exec[++i];
        // A doubled percent becomes one: "100%%" reads back as "100%".
        if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') ++i;
        out += c;
    }
    // Reaching the end inside quotes, as in "\"/opt/x", yields "" rather than a partial path.
    return quoted ? std::string() : out;  // a quote left open is malformed
}

}  // namespace osb::platform
