/*
 * Builds the status menu's rows and drives the activity icon's counter and animation from
 * timer_source timers. The constructor lays the rows out in the order the row enum numbers them,
 * so update_texts, set_update_available and the header's accessors reach rows by those numbers,
 * and render walks the same array for `ctl status`. The icon counts begins at once but ends only
 * through a delayed one-shot timer. It keeps those timers' ids so the destructor can cancel them
 * before a callback holding `this` runs.
 */
#include "app/status_menu.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "app/update_check.h"

namespace osb {

namespace {

using namespace std::chrono_literals;

// The animation steps a third of a second apart; an end counts 1.5 seconds late.
constexpr auto frame_interval = std::chrono::duration_cast<timer_source::duration>(
    std::chrono::duration<double>(1.0 / 3.0));
// The cast truncates a third of a second to the clock's tick, so the interval may be a tick short.
constexpr auto end_delay = 1500ms;

// Fields follow menu_row's order: title, separator, enabled, checkable, checked, command,
// key_equivalent. A text row stays disabled and has no command, so render never shows a `ctl` hint
// for it.
menu_row text_row(std::string title) {
    return {std::move(title), false, false, false, false, {}, {}};
}
menu_row separator() {
    return {{}, true, false, false, false, {}, {}};
}
// Action rows are enabled and carry the `ctl` subcommand that render prints after the title.
menu_row action_row(std::string title, std::string command, bool checkable = false) {
    return {std::move(title), false, true, checkable, false, std::move(command), {}};
}

}  // namespace

activity_icon::~activity_icon() {
    stop_animation();
    // Pending delayed ends capture `this`; cancelling them here keeps them from running on a
    // destroyed icon.
    for (timer_source::id id : pending_ends_) timers_.cancel(id);
}

void activity_icon::startProgress(std::uint64_t count) {
    if (count == 0) return;
    const bool was_idle = busy_ == 0;
    // Saturates instead of wrapping: a busy_ of max - 1 plus 5 stays at max.
    busy_ = busy_ > std::numeric_limits<std::uint64_t>::max() - count
                ? std::numeric_limits<std::uint64_t>::max()
                : busy_ + count;
    // Only the move from 0 to busy starts the animation; further begins just count.
    if (!was_idle) return;
    image_ = "Status1";
    frame_ = 0;
    if (animation_ == 0)
        animation_ = timers_.schedule(frame_interval, true, [this] { nextProgress(); });
}

void activity_icon::nextProgress() {
    // The image is taken from frame_ before it advances. From frame 0 the ticks show Status1,
    // Status2, Status3, Status4, then Status1 again as frame_ wraps 3 to 0.
    image_ = "Status" + std::to_string(frame_ + 1);
    frame_ = (frame_ + 1) % 4;
}

void activity_icon::finishProgress(std::uint64_t count) {
    if (count == 0) return;
    // The callback must erase its own id, which only exists once schedule returns. The shared
    // pointer lets the lambda read the id written after it was captured.
    auto id = std::make_shared<timer_source::id>(0);
    *id = timers_.schedule(end_delay, false, [this, id, count] {
        pending_ends_.erase(*id);
        dofinishProgress(count);
    });
    // An id of 0 means nothing was scheduled, so there is nothing to track or cancel.
    if (*id != 0) pending_ends_.insert(*id);
}

void activity_icon::dofinishProgress(std::uint64_t count) {
    // After reset the count is 0 already, and a late end must not restart or stop anything.
    if (busy_ == 0) return;
    // Clamps at zero: busy 3, end 5 gives 0, not a wrapped huge count.
    busy_ -= std::min(busy_, count);
    if (busy_ == 0) stop_animation();
}

void activity_icon::reset() {
    stop_animation();
    busy_ = 0;
}

void activity_icon::stop_animation() {
    if (animation_ != 0) timers_.cancel(animation_);
    animation_ = 0;
    image_ = "Status";
}

status_menu::status_menu(timer_source& timers)
    : rows_{text_row("Waiting"),
            separator(),
            text_row("Server Address: http://...:0"),
            text_row("..."),
            separator(),
            text_row("Public IP Address: ..."),
            text_row("Public TCP Port: 0"),
            separator(),
            text_row("Private IP Address: ..."),
            text_row("Private TCP Port: 0"),
            separator(),
            action_row("Desired Public Port...", "public-port"),
            action_row("Private Port...", "private-port"),
            separator(),
            action_row("Read Folder Thumbnail", "read-folder-thumbnail", true),
            action_row("Support Writing", "support-writing", true),
            separator(),
            action_row("User Name & Password...", "login"),
            separator(),
            action_row("Start Kestrelview Server on system startup", "start-at-login", true),
            separator(),
            text_row(version_title(false)),
            separator(),
            action_row("Online Help", "help-page"),
            separator(),
            action_row("Quit", "quit")},
      icon_(timers) {
    // Both switches start checked; start-at-login starts unchecked.
    rows_[read_folder_thumbnail].checked = true;
    rows_[support_writing].checked = true;
    rows_[quit].key_equivalent.assign(1, 'q');
}

void status_menu::update_texts(const texts& t) {
    // Built once and shared by the address row and the public port row, so both show the same
    // port.
    std::string public_port = std::to_string(t.public_port);
    rows_[server_address].title =
        "Server Address: http://" + t.public_address + ":" + public_port;
    rows_[public_address_row].title = "Public IP Address: " + t.public_address;
    rows_[reachability_row].title = t.reachability;
    rows_[private_address_row].title = "Private IP Address: " + t.local_address;
    rows_[private_port_row].title = "Private TCP Port: " + std::to_string(t.private_port);
    rows_[public_port_row].title = "Public TCP Port: " + public_port;
}

void status_menu::set_update_available(bool available) {
    menu_row& row = rows_[version];
    row.title = version_title(available);
    row.enabled = available;
    // With enabled false or an empty command, render omits the `(ctl ...)` hint, so the row offers
    // no action.
    row.command = available ? "update" : "";
}

std::string status_menu::render() const {
    std::string out;
    for (std::size_t i = 0; i < row_count; ++i) {
        const menu_row& row = rows_[i];
        if (row.separator) {
            out += "  ----\n";
            continue;
        }
        out += "  ";
        if (row.checkable) out += row.checked ? "[x] " : "[ ] ";
        // shown_title swaps in the notice for row 0 while one is set. Row 14 renders as "  [x]
        // Read Folder Thumbnail    (ctl read-folder-thumbnail)".
        out += shown_title(i);
        if (row.enabled && !row.command.empty()) out += "    (ctl " + row.command + ")";
        out += '\n';
    }
    return out;
}

}  // namespace osb
