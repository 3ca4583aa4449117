// A memory card as the FUSE drivers people use mount it, for the tests of names that differ in
// case: a small exFAT image on a loop device through exfat-fuse (package exfat-fuse, made by
// mkfs.exfat of exfatprogs), a FAT image through fusefat (packages fusefat, dosfstools), or an
// NTFS image (mkntfs) through ntfs-3g or through lowntfs-3g with ignore_case (package ntfs-3g),
// mounted in a temporary folder. Where the machine cannot (no root, no /dev/fuse, no loop
// device, a tool missing), reason() says why and the tests skip.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/foundation/folder_fixture.h"
#include "tests/foundation/mounted_card.h"

namespace osb::test {

enum class fuse_volume { exfat, fat, ntfs, ntfs_ignore_case };

inline const char* fuse_volume_name(fuse_volume kind) {
    switch (kind) {
        case fuse_volume::exfat: return "exFAT through exfat-fuse";
        case fuse_volume::fat: return "FAT through fusefat";
        case fuse_volume::ntfs: return "NTFS through ntfs-3g";
        case fuse_volume::ntfs_ignore_case: return "NTFS through lowntfs-3g ignore_case";
    }
    return "";
}

class fuse_card {
  public:
    explicit fuse_card(fuse_volume kind) {
        reason_ = why_no_fuse_mount();
        if (!reason_.empty()) return;
        const std::string image = folder_ / "card.img";
        std::filesystem::resize_file(folder_.file("card.img", ""), 32 << 20);
        mount_point_ = folder_.folder("card");
        std::string output;
        if (kind == fuse_volume::exfat) {
            if (run_program({"mkfs.exfat", image}, output) != 0) {
                reason_ = "mkfs.exfat (package exfatprogs) could not make the image: " + output;
                return;
            }
            // exfat-fuse mounts block devices only.
            if (run_program({"losetup", "-f", "--show", image}, output) != 0) {
                reason_ = "no loop device: " + output;
                return;
            }
            loop_ = output.substr(0, output.find('\n'));
            if (run_program({"mount.exfat-fuse", loop_, mount_point_}, output) != 0) {
                reason_ = "exfat-fuse (package exfat-fuse) could not mount the card: " + output;
                return;
            }
        } else if (kind == fuse_volume::ntfs || kind == fuse_volume::ntfs_ignore_case) {
            if (run_program({"mkntfs", "-F", "-Q", image}, output) != 0) {
                reason_ = "mkntfs (package ntfs-3g) could not make the image: " + output;
                return;
            }
            const bool blind = kind == fuse_volume::ntfs_ignore_case;
            std::vector<std::string> mount = {blind ? "lowntfs-3g" : "ntfs-3g"};
            if (blind) mount.insert(mount.end(), {"-o", "ignore_case"});
            mount.insert(mount.end(), {image, mount_point_});
            if (run_program(mount, output) != 0) {
                reason_ = "ntfs-3g (package ntfs-3g) could not mount the card: " + output;
                return;
            }
        } else {
            if (run_program({"mkfs.fat", image}, output) != 0) {
                reason_ = "mkfs.fat (package dosfstools) could not make the image: " + output;
                return;
            }
            if (run_program({"fusefat", "-o", "rw+", image, mount_point_}, output) != 0) {
                reason_ = "fusefat (package fusefat) could not mount the card: " + output;
                return;
            }
        }
        mounted_ = is_mount_point(mount_point_);
        if (!mounted_) reason_ = "the card is not in the mount table";
    }

    ~fuse_card() {
        std::string output;
        if (mounted_ && run_program({"fusermount", "-u", mount_point_}, output) != 0)
            (void)run_program({"umount", "-l", mount_point_}, output);
        if (!loop_.empty()) (void)run_program({"losetup", "-d", loop_}, output);
    }

    fuse_card(const fuse_card&) = delete;
    fuse_card& operator=(const fuse_card&) = delete;

    // Empty when the card is mounted.
    const std::string& reason() const { return reason_; }
    const std::string& path() const { return mount_point_; }

  private:
    temp_folder folder_;
    std::string mount_point_;
    std::string loop_;
    std::string reason_;
    bool mounted_ = false;
};

}  // namespace osb::test
