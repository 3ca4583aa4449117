// Mounted volumes: the start-up volume and the mounts a user sees (USB disks, card readers,
// network shares mounted below /media, /run/media or /mnt).
#pragma once

#include <string>
#include <vector>

namespace osb {

// The path that stands for the start-up volume in every list of volumes: "/" on Linux.
std::string boot_volume_path();

// "/".
std::string root_path();

// Appends the start-up volume (as boot_volume_path()) and then, in the mount table's order, the
// mount point of every user-visible mount, each once. Always true; an unreadable mount table
// gives the start-up volume alone.
bool mounted_volumes(std::vector<std::string>& out);

}  // namespace osb
