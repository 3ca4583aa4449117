/*
 * Lists the start-up volume "/" first, then each user-visible mount point from the platform's
 * mount table in table order, with repeats dropped; the start-up and root paths are both fixed at
 * "/".
 */
#include "foundation/volumes.h"

#include <algorithm>

#include "foundation/platform/mounts.h"

namespace osb {

std::string boot_volume_path() {
    return "/";
}

std::string root_path() {
    return "/";
}

bool mounted_volumes(std::vector<std::string>& out) {
    std::vector<std::string> volumes{boot_volume_path()};
    for (const platform::mount_entry& mount : platform::read_mount_table()) {
        if (!platform::is_user_visible_mount(mount.mount_point)) continue;
        // A mount point already in the list is skipped, "/" included, so a point mounted over
        // several times appears once.
        if (std::find(volumes.begin(), volumes.end(), mount.mount_point) != volumes.end()) continue;
        volumes.push_back(mount.mount_point);
    }
    out.insert(out.end(), volumes.begin(), volumes.end());
    return true;
}

}  // namespace osb
