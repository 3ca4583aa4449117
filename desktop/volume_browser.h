// osb::volume_browser: the one interface through which the import code browses a volume (the
// local disks, the Collections catalogue or an FTP server): listings, folder and file changes,
// existence tests, byte streams, a file's date, size and record, plus the notification
// delegates and events, twenty capability flags and the kind of volume.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/date_time.h"
#include "foundation/delegate.h"
#include "foundation/event.h"
#include "foundation/open_option.h"
#include "foundation/property.h"
#include "foundation/stream.h"
#include "foundation/text.h"
#include "metadata/file_info.h"

namespace osb {

// What volume_kind holds for each kind of browser (2 is not used).
inline constexpr std::int32_t volume_kind_local = 0;
inline constexpr std::int32_t volume_kind_catalogue = 1;
inline constexpr std::int32_t volume_kind_ftp = 3;

inline constexpr std::size_t volume_capability_count = 20;

// Paths, names and filters are UTF-8 with "/" between components. Operations fill the out
// lists they are given by appending. Every operation here is the base behaviour: false, null,
// 0, nothing appended; a kind overrides what it can do. A browser is used by one thread at a
// time and takes no locks.
class volume_browser {
  public:
    volume_browser() = default;
    virtual ~volume_browser() = default;
    volume_browser(const volume_browser&) = delete;
    volume_browser& operator=(const volume_browser&) = delete;

    // An open option for the path; here with empty url, user and password.
    virtual open_option get_open_option(std::string_view path);
    [[nodiscard]] virtual bool get_volumes(string_list& out);
    [[nodiscard]] virtual bool get_folders(std::string_view path, bool recursive, string_list& out);
    [[nodiscard]] virtual bool get_files(std::string_view path, bool recursive,
                                         const string_list& filters, string_list& out);
    [[nodiscard]] virtual bool get_files_info(std::string_view path, bool recursive,
                                              const string_list& filters,
                                              std::vector<file_info>& out);
    [[nodiscard]] virtual bool create_folder(std::string_view path);
    [[nodiscard]] virtual bool delete_folder(std::string_view path);
    [[nodiscard]] virtual bool rename_folder(std::string_view old_path, std::string_view new_path);
    [[nodiscard]] virtual bool folder_exists(std::string_view path);
    [[nodiscard]] virtual bool add_file_to_folder(std::string_view file, std::string_view folder);
    // A new stream for the path, or null. A kind may hand back a stream whose open failed: the
    // caller tests its opened flag.
    virtual std::unique_ptr<stream> open_write_stream(std::string_view path);
    virtual std::unique_ptr<stream> open_read_stream(std::string_view path);
    [[nodiscard]] virtual bool delete_file(std::string_view path);
    [[nodiscard]] virtual bool rename_file(std::string_view old_path, std::string_view new_path);
    [[nodiscard]] virtual bool file_exists(std::string_view path);
    // Here the current time.
    virtual date_time get_file_date(std::string_view path);
    // The size in bytes; here 0.
    virtual std::int64_t get_file_size(std::string_view path);
    // Here a default record.
    virtual file_info get_file_info(std::string_view path);
    // Does nothing, in every kind.
    virtual void empty_operation();
    // 0, in every kind.
    virtual int zero_operation();
    [[nodiscard]] virtual bool copy_file(std::string_view source, std::string_view target,
                                         bool overwrite);

    // Delegates 0 to 5. The local browser relays the process-wide volume and path
    // notifications into them once connected; the other kinds never invoke them.
    delegate_p1<std::string> volume_mounted;
    delegate_p1<std::string> volume_unmounted;
    delegate_p1<std::string> notification_2;
    delegate_p1<std::string> notification_3;
    delegate_p1<std::string> notification_4;
    delegate_p1<std::string> notification_5;
    // Fired by the local browser just before volume_mounted and volume_unmounted are invoked.
    event volume_mounted_event;
    event volume_unmounted_event;
    // Flags 0 to 19. No behaviour is attached to them; each kind sets them as it is built.
    std::array<pbool, volume_capability_count> capabilities;
    // volume_kind_local, volume_kind_catalogue or volume_kind_ftp once a kind is built.
    property<std::int32_t> volume_kind;

  protected:
    // What each kind's constructor does: sets flags 0 to 19 in order, each true except
    // false_flag, then volume_kind to kind, all through set so that observers see changes.
    void set_capabilities(std::size_t false_flag, std::int32_t kind);
};

}  // namespace osb
