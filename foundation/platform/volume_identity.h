// The identity a volume's file system carries: the serial or UUID written in it (the exFAT
// volume serial, the FAT volume ID, the NTFS serial, the ext4 UUID), read from the device or
// image the mount table names as the source of the mount that holds a folder (FUSE mounts of a
// card name their device too), or for ext2/3/4 and btrfs, the file system id statfs gives,
// which they make from their UUID (no device needs to be readable). libblkid (libblkid1) is
// loaded when first needed; without it, only the /dev/disk/by-uuid links name the others. Two cards of one make in one reader share a device number, and
// FUSE volumes take device numbers the next mount reuses: only this identity tells them apart.
#pragma once

#include <sys/stat.h>
#include <sys/statfs.h>

#include <string>
#include <string_view>

namespace osb::platform {

// The identity of the volume that holds path (a folder or a file); "" when none can be read:
// the path cannot be looked at, the mount table names no mount of its device, the mount's
// source is no device or image (tmpfs, or a FUSE driver that names only itself), or the source
// cannot be read or carries no identity. Read once per device until the mount table changes.
std::string volume_identity(std::string_view path);

// The same, for a path already looked at: info and volume are what stat and statfs gave for it
// (so that a caller that needs them too asks the volume once).
std::string volume_identity(const struct stat& info, const struct statfs& volume);

}  // namespace osb::platform
