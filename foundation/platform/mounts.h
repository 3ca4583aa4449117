// The table of mounted file systems on Linux (/proc/self/mountinfo) and the rule that picks the
// mounts a user sees as volumes. The table's source can be replaced, so tests can give their own.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace osb::platform {

struct mount_entry {
    std::string mount_point;  // unescaped
    std::string fs_type;
    std::string source;  // unescaped
    dev_t device = 0;    // the device number its files carry (st_dev)
};

// Undoes the octal escapes of mountinfo fields ("\040" is a space, "\134" a backslash).
std::string unescape_mount_field(std::string_view field);

// Parses mountinfo text, one mount a line, in the table's order. Malformed lines are skipped.
std::vector<mount_entry> parse_mountinfo(std::string_view text);

// A mount the user sees as a volume: its mount point lies below /media, /run/media or /mnt
// (or is one of them), and its last component does not start with "." (hidden).
[[nodiscard]] bool is_user_visible_mount(std::string_view mount_point);

// Where the mount table comes from. The reader gives the text of the table, or nullopt when it
// cannot be read. The default reads /proc/self/mountinfo.
using mount_table_reader = std::function<std::optional<std::string>()>;

// Replaces the reader (an empty function restores the default). Meant for start-up and tests.
void set_mount_table_reader(mount_table_reader reader);

// The current mount table through the reader; empty when it cannot be read.
std::vector<mount_entry> read_mount_table();

}  // namespace osb::platform
