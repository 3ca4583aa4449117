// Mounted volumes: the start-up volume and the mounts a user sees (USB disks, card readers,
// network shares mounted below /media, /run/media or /mnt); the name, mount point and eject of
// a volume as GIO's volume monitor knows it (volumes_gio.cpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace osb {

// The path that stands for the start-up volume in every list of volumes: "/" on Linux.
std::string boot_volume_path();

// "/".
std::string root_path();

// Appends the start-up volume (as boot_volume_path()) and then, in the mount table's order, the
// mount point of every user-visible mount, each once. Always true; an unreadable mount table
// gives the start-up volume alone.
[[nodiscard]] bool mounted_volumes(std::vector<std::string>& out);

// The name of the volume that holds the item at the path: the mount GIO's volume monitor shows
// for the item's file system. Empty when the item does not exist or the monitor shows no mount
// for it (the start-up volume and system mounts have none).
std::string volume_name(std::string_view path);

// The mount point of the mounted volume of that name (the first in the monitor's order). A text
// that already is a path (it starts with "/") is given back as it stands; an empty name, or one
// no mounted volume has, gives an empty text.
std::string volume_path(std::string_view name);

// Ejects every mounted volume of that name that can be ejected and unmounts every other one,
// in the monitor's order, each waited for; a failure is logged and the next one is tried. True
// when at least one succeeded. An empty name matches no volume.
[[nodiscard]] bool eject_volume(std::string_view name);

}  // namespace osb
