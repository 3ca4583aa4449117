// One request to the desktop's file-chooser portal (org.freedesktop.portal.FileChooser) over
// the session bus through GDBus, without a toolkit: the calling thread waits for the answer.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace osb::platform {

struct file_chooser_request {
    bool save = false;  // SaveFile instead of OpenFile
    std::string title;
    bool directory = false;  // OpenFile: folders, not files
    bool multiple = false;   // OpenFile: several at once
    // One filter of glob patterns named filter_name; no patterns: every file may be chosen.
    std::string filter_name;
    std::vector<std::string> globs;
    std::string current_name;  // SaveFile: the name field's text; none when empty
    // A check box (a boolean choice) when the label is not empty.
    std::string choice_label;
    bool choice_checked = false;
};

struct file_chooser_answer {
    bool confirmed = false;         // the user confirmed (false: cancelled, or no portal)
    std::vector<std::string> uris;  // as the portal gave them
    std::optional<bool> choice;     // the check box as the user left it, when told
};

// Asks the portal and waits on a private GLib main context until it answers, the portal
// leaves the bus (a cancel) or the connection closes. Without a session bus or a portal the
// answer is unconfirmed at once and a log line says why.
file_chooser_answer run_file_chooser(const file_chooser_request& request);

}  // namespace osb::platform
