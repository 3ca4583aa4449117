// The room a transfer into a file may fill.
#include "desktop/disk_room.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <limits>

namespace osb {

std::int64_t disk_transfer_cap(std::uint64_t free_blocks, std::uint64_t block_size,
                               std::int64_t limit) {
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    const std::int64_t held = std::max<std::int64_t>(limit, 0);
    std::uint64_t room = 0;
    if (block_size != 0 && free_blocks > largest / block_size)
        room = largest;
    else
        room = free_blocks * block_size;
    return std::min(held, static_cast<std::int64_t>(room));
}

std::int64_t disk_transfer_cap(int fd, std::int64_t limit) {
    struct statvfs volume;
    // A volume that gives no size at all (some FAT drivers through FUSE) has unknown room, not
    // none.
    if (::fstatvfs(fd, &volume) != 0 || volume.f_blocks == 0)
        return std::max<std::int64_t>(limit, 0);
    return disk_transfer_cap(volume.f_bavail, volume.f_frsize, limit);
}

}  // namespace osb
