// osb::fs_volume_browser: the volume browser over the computer's own disks, through the
// foundation's volume, walk, file and stream operations, relaying the process-wide volume and
// path notifications into its own delegates and events.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/volume_browser.h"

namespace osb {

class fs_volume_browser : public volume_browser {
  public:
    // Every capability flag true but flag 10; volume_kind_local. Connects nothing.
    fs_volume_browser();
    // Clears fs_volume_browser_instance when it names this browser, and removes the relays
    // its owner left connected.
    ~fs_volume_browser() override;

    // Adds one relay to each process-wide delegate of notifications.h: volume_mounted ->
    // on_volume_mounted, volume_unmounted -> on_volume_unmounted, path_notification_2 to 5 ->
    // forward_notification_2 to 5. Connecting twice relays everything twice.
    void connect_notifications();
    // Removes one relay of this browser from each of the same six delegates (during an
    // invocation it is only marked dead and receives nothing more).
    void disconnect_notifications();

    // Fires volume_mounted_event, then invokes volume_mounted with the name.
    void on_volume_mounted(const std::string& name);
    // Fires volume_unmounted_event, then invokes volume_unmounted with the name.
    void on_volume_unmounted(const std::string& name);
    // Invoke notification_2 to notification_5 with the text; no event fires.
    void forward_notification_2(const std::string& text);
    void forward_notification_3(const std::string& text);
    void forward_notification_4(const std::string& text);
    void forward_notification_5(const std::string& text);

    // A "file://" option for a plain path, with empty user and password.
    open_option get_open_option(std::string_view path) override;
    // The mounted volumes; true.
    [[nodiscard]] bool get_volumes(string_list& out) override;
    [[nodiscard]] bool get_folders(std::string_view path, bool recursive,
                                   string_list& out) override;
    // The files whose extensions are among the filters, as list_files compares them.
    [[nodiscard]] bool get_files(std::string_view path, bool recursive, const string_list& filters,
                                 string_list& out) override;
    [[nodiscard]] bool create_folder(std::string_view path) override;
    // Deletes the folder when it is empty.
    [[nodiscard]] bool delete_folder(std::string_view path) override;
    // Moves the folder; never replaces an item at the new path.
    [[nodiscard]] bool rename_folder(std::string_view old_path, std::string_view new_path) override;
    [[nodiscard]] bool folder_exists(std::string_view path) override;
    // An fs_stream opened "wb" on the path, returned also when the open failed.
    std::unique_ptr<stream> open_write_stream(std::string_view path) override;
    // An fs_stream opened "rb" on the path, returned also when the open failed.
    std::unique_ptr<stream> open_read_stream(std::string_view path) override;
    [[nodiscard]] bool delete_file(std::string_view path) override;
    // Moves the file; never replaces an item at the new path.
    [[nodiscard]] bool rename_file(std::string_view old_path, std::string_view new_path) override;
    // Something that is not a folder exists at the path.
    [[nodiscard]] bool file_exists(std::string_view path) override;
    // The file's data size in bytes; 0 when it cannot be read.
    std::int64_t get_file_size(std::string_view path) override;
    [[nodiscard]] bool copy_file(std::string_view source, std::string_view target,
                                 bool overwrite) override;

  private:
    int connections_ = 0;  // relays connected and not yet removed
};

// The most recently constructed local browser still alive; null before any.
fs_volume_browser* fs_volume_browser_instance();

}  // namespace osb
