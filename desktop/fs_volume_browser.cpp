// The local volume browser: each operation handed to the foundation's file layer.
#include "desktop/fs_volume_browser.h"

#include <array>
#include <atomic>
#include <utility>

#include "foundation/file_ops.h"
#include "foundation/file_queries.h"
#include "foundation/folder_walk.h"
#include "foundation/fs_stream.h"
#include "foundation/notifications.h"
#include "foundation/volumes.h"

namespace osb {
namespace {

// Set by each constructor and cleared by a destructor only while it still points at that browser,
// so destroying an older browser leaves a newer one in place, while destroying the newest leaves
// null even if an older one is alive.
std::atomic<fs_volume_browser*> latest_browser{nullptr};

using relay = delegate_funct_p1<fs_volume_browser, std::string>;

// The process-wide delegates and the member each one is relayed to, in connection order.
std::array<std::pair<delegate_p1<std::string>*, relay::method_type>, 6> relays() {
    // connect_notifications and disconnect_notifications both walk this same table, so each relay
    // added is the relay later removed; adding an entry means changing the array's size of 6 as
    // well.
    return {{{&osb::volume_mounted, &fs_volume_browser::on_volume_mounted},
             {&osb::volume_unmounted, &fs_volume_browser::on_volume_unmounted},
             {&path_notification_2, &fs_volume_browser::forward_notification_2},
             {&path_notification_3, &fs_volume_browser::forward_notification_3},
             {&path_notification_4, &fs_volume_browser::forward_notification_4},
             {&path_notification_5, &fs_volume_browser::forward_notification_5}}};
}

std::unique_ptr<stream> open_file_stream(std::string_view path, int mode) {
    auto opened = std::make_unique<fs_stream>();
    // The stream is answered also when the open failed: its caller asks it whether it opened.
    (void)opened->open(path, mode);
    return opened;
}

}  // namespace

fs_volume_browser::fs_volume_browser() {
    set_capabilities(10, volume_kind_local);
    // A later construction replaces any browser stored earlier, without connecting or
    // disconnecting it.
    latest_browser.store(this);
}

fs_volume_browser::~fs_volume_browser() {
    while (connections_ > 0) disconnect_notifications();
    // compare_exchange_strong needs an lvalue for the expected value; it clears the pointer only
    // when it still equals this, and otherwise just rewrites self.
    fs_volume_browser* self = this;
    latest_browser.compare_exchange_strong(self, nullptr);
}

fs_volume_browser* fs_volume_browser_instance() {
    return latest_browser.load();
}

void fs_volume_browser::connect_notifications() {
    // Each call adds a full set of six relays and bumps connections_, so the destructor knows how
    // many sets it still has to remove.
    for (const auto& [global, method] : relays()) global->add(relay(this, method));
    ++connections_;
}

void fs_volume_browser::disconnect_notifications() {
    // With nothing connected this returns at once, so connections_ never drops below zero and no
    // relay is removed that this browser never added.
    if (connections_ == 0) return;
    for (const auto& [global, method] : relays()) global->remove(relay(this, method));
    --connections_;
}

void fs_volume_browser::on_volume_mounted(const std::string& name) {
    // The event fires before the delegate is invoked, so event listeners run before delegate
    // subscribers for the same mount.
    volume_mounted_event.fire();
    volume_mounted.invoke(name);
}

void fs_volume_browser::on_volume_unmounted(const std::string& name) {
    volume_unmounted_event.fire();
    volume_unmounted.invoke(name);
}

void fs_volume_browser::forward_notification_2(const std::string& text) {
    notification_2.invoke(text);
}
void fs_volume_browser::forward_notification_3(const std::string& text) {
    notification_3.invoke(text);
}
void fs_volume_browser::forward_notification_4(const std::string& text) {
    notification_4.invoke(text);
}
void fs_volume_browser::forward_notification_5(const std::string& text) {
    notification_5.invoke(text);
}

open_option fs_volume_browser::get_open_option(std::string_view path) {
    return open_option(path, "", "");
}

bool fs_volume_browser::get_volumes(string_list& out) {
    // mounted_volumes is always true.
    (void)mounted_volumes(out);
    return true;
}

bool fs_volume_browser::get_folders(std::string_view path, bool recursive, string_list& out) {
    return list_folders(path, recursive, out);
}

bool fs_volume_browser::get_files(std::string_view path, bool recursive, const string_list& filters,
                                  string_list& out) {
    return list_files(path, recursive, filters, out);
}

bool fs_volume_browser::create_folder(std::string_view path) {
    return osb::create_folder(path);
}

bool fs_volume_browser::delete_folder(std::string_view path) {
    // Folders go through the same deletion call as delete_file, so whatever that call refuses for
    // a folder is refused here too.
    return osb::delete_file(path);
}

bool fs_volume_browser::rename_folder(std::string_view old_path, std::string_view new_path) {
    // Renaming is a move that never replaces an existing item, the same call rename_file uses.
    return move_file_no_replace(old_path, new_path);
}

bool fs_volume_browser::folder_exists(std::string_view path) {
    return osb::folder_exists(path);
}

std::unique_ptr<stream> fs_volume_browser::open_write_stream(std::string_view path) {
    // Both stream openers share open_file_stream and differ only in the mode passed.
    return open_file_stream(path, fs_write);
}

std::unique_ptr<stream> fs_volume_browser::open_read_stream(std::string_view path) {
    return open_file_stream(path, fs_read);
}

bool fs_volume_browser::delete_file(std::string_view path) {
    return osb::delete_file(path);
}

bool fs_volume_browser::rename_file(std::string_view old_path, std::string_view new_path) {
    return move_file_no_replace(old_path, new_path);
}

bool fs_volume_browser::file_exists(std::string_view path) {
    return osb::file_exists(path);
}

std::int64_t fs_volume_browser::get_file_size(std::string_view path) {
    // Only the size is kept from the four values get_file_dates fills; when that call fails the
    // answer is 0, so a missing file and an empty file both give 0.
    std::int64_t created = 0, modified = 0, attributes_modified = 0, size = 0;
    return get_file_dates(path, created, modified, attributes_modified, size) ? size : 0;
}

bool fs_volume_browser::copy_file(std::string_view source, std::string_view target,
                                  bool overwrite) {
    // The overwrite flag is passed through unchanged, so whether an existing target is replaced is
    // left to osb::copy_file.
    return osb::copy_file(source, target, overwrite);
}

}  // namespace osb
