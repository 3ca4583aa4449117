/*
 * Turns start at login into `systemctl --user` calls on the unit named by user_unit_name, made
 * through the shared command runner. startAtLogin reads only the exit status of is-enabled.
 * setStartAtLogin enables or disables the unit; on failure it logs the reason and keeps it in
 * failure_, together with a next step that user_unit_next_step picks from what systemctl printed.
 * observe puts a file watch on the unit's enable link, and has_display reads the session's display
 * variables.
 */
#include "app/platform/systemd_user_unit.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "foundation/log.h"

namespace osb::platform {

namespace {

std::string user_name() {
    // The name comes from the password entry of the effective user; when there is none, the hint
    // prints the literal text $USER.
    if (const passwd* entry = ::getpwuid(::geteuid())) return entry->pw_name;
    return "$USER";
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// A plain, case-sensitive substring test.
bool says(const std::string& text, const char* words) {
    return text.find(words) != std::string::npos;
}

std::string linger_hint() {
    return "To keep Kestrelview Server running while you are not logged in: loginctl "
           "enable-linger " +
           user_name();
}

}  // namespace

systemd_user_unit::systemd_user_unit(std::shared_ptr<command_runner> runner,
                                     std::string config_home)
    : runner_(std::move(runner)), config_home_(std::move(config_home)) {}

bool systemd_user_unit::startAtLogin() {
    // Only exit status 0 means enabled; --quiet keeps the output empty, and any other status reads
    // as off.
    return runner_->run({"systemctl", "--user", "is-enabled", "--quiet", user_unit_name}).status ==
           0;
}

bool systemd_user_unit::setStartAtLogin(bool on) {
    // Cleared first, so failureReason() is empty after a success.
    failure_.clear();
    command_result done =
        runner_->run({"systemctl", "--user", on ? "enable" : "disable", user_unit_name});
    if (done.status != 0) {
        const std::string said = trimmed(done.output);
        // With status 1 and output "Unit file … does not exist.\n", this gives "The user unit
        // <user_unit_name> could not be enabled: Unit file … does not exist."
        const std::string reason = std::string("The user unit ") + user_unit_name +
                                   " could not be " + (on ? "enabled" : "disabled") +
                                   (said.empty() ? std::string() : ": " + said);
        osb::log(osb::log_level::warning, "app", reason);
        // The log gets only the reason; failure_ adds a newline and the next step, which itself
        // ends in a newline.
        failure_ = reason + "\n" + user_unit_next_step(said, on);
        return false;
    }
    if (on) {
        osb::log(osb::log_level::info, "app",
                 std::string("The user unit ") + user_unit_name +
                     " is enabled: Kestrelview Server starts with your session. " + linger_hint());
    } else {
        osb::log(osb::log_level::info, "app",
                 std::string("The user unit ") + user_unit_name + " is disabled");
    }
    return true;
}

void systemd_user_unit::observe(std::function<void()> login_items_changed) {
    // The old watch is dropped first, so a later call replaces it, and a null handler or an empty
    // config_home leaves nothing watched.
    watch_.reset();
    if (!login_items_changed || config_home_.empty()) return;
    watch_ = std::make_unique<file_watch>(
        std::vector<std::string>{config_home_ + "/systemd/user/default.target.wants/" +
                                 user_unit_name},
        std::move(login_items_changed));
}

std::string user_unit_next_step(const std::string& said, bool on) {
    // The checks run in order: a missing unit first, then an unreachable user manager, then a
    // general pointer to systemctl status.
    if (says(said, "does not exist") || says(said, "not found") || says(said, "No such file")) {
        return std::string(
                   "The unit is installed with the program: run cmake --install (it puts ") +
               user_unit_name +
               " into <prefix>/lib/systemd/user, or ~/.local/share/systemd/user for a prefix in "
               "your home folder), then systemctl --user daemon-reload, and try again.\n" +
               linger_hint() + "\n";
    }
    if (says(said, "connect to bus") || says(said, "No medium") || says(said, "XDG_RUNTIME_DIR")) {
        return "Your systemd user manager does not answer: log in to a session of your own "
               "(not su or sudo), or let it run without one: loginctl enable-linger " +
               user_name() + "\n";
    }
    // The linger hint is added only when enabling failed.
    return std::string("See systemctl --user status ") + user_unit_name + " for more.\n" +
           (on ? linger_hint() + "\n" : std::string());
}

bool has_display() {
    // A variable that is set but empty does not count.
    for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

}  // namespace osb::platform
