// A card reader's slot for the tests of cards taken for one another: two card images alike,
// mounted in turn at one mount point as two cards of one make in one reader are. exFAT images
// (mkfs.exfat of exfatprogs, each with its own volume serial) go in turn into one loop device
// and are mounted through exfat-fuse; FAT images (mkfs.fat of dosfstools) are mounted through
// fusefat, which names no device in the mount table, so that no identity can be read and the
// two cards differ in nothing the system shows. Where the machine cannot (no root, no
// /dev/fuse, no loop device, a tool missing), reason() says why and the tests skip.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/foundation/folder_fixture.h"
#include "tests/foundation/mounted_card.h"

namespace osb::test {

enum class slot_volume { exfat, fat };

inline const char* slot_volume_name(slot_volume kind) {
    return kind == slot_volume::exfat ? "exFAT cards through exfat-fuse"
                                      : "FAT cards through fusefat (no identity to read)";
}

class reader_slot {
  public:
    explicit reader_slot(slot_volume kind = slot_volume::exfat) : kind_(kind) {
        reason_ = why_no_fuse_mount();
        if (!reason_.empty()) return;
        mount_point_ = folder_.folder("slot");
        for (const char* name : {"a.img", "b.img"}) {
            const std::string image = folder_ / name;
            std::filesystem::resize_file(folder_.file(name, ""), 32 << 20);
            std::string output;
            if (kind == slot_volume::fat) {
                if (run_program({"mkfs.fat", image}, output) != 0) {
                    reason_ = "mkfs.fat (package dosfstools) could not make the image: " + output;
                    return;
                }
                continue;
            }
            if (run_program({"mkfs.exfat", image}, output) != 0) {
                reason_ = "mkfs.exfat (package exfatprogs) could not make the image: " + output;
                return;
            }
        }
    }

    // The card in the slot comes out; a loop device free is never detached again (another may
    // hold it by then).
    ~reader_slot() { (void)eject(); }

    reader_slot(const reader_slot&) = delete;
    reader_slot& operator=(const reader_slot&) = delete;

    // Puts card 'a' or 'b' into the slot and mounts it; false, with reason() set, when the
    // machine refuses (the loop device taken by someone else meanwhile, say).
    bool insert(char card) {
        if (!reason_.empty() || !eject()) return false;
        const std::string image = folder_ / (std::string(1, card) + ".img");
        std::string output;
        if (kind_ == slot_volume::fat) {
            if (run_program({"fusefat", "-o", "rw+", image, mount_point_}, output) != 0 ||
                !is_mount_point(mount_point_)) {
                reason_ = "fusefat (package fusefat) could not mount the card: " + output;
                return false;
            }
            in_ = card;
            return true;
        }
        if (loop_.empty()) {
            if (run_program({"losetup", "-f", "--show", image}, output) != 0) {
                reason_ = "no loop device: " + output;
                return false;
            }
            loop_ = output.substr(0, output.find('\n'));
        } else if (!attach_again(image, output)) {
            reason_ = "the slot's loop device " + loop_ + " was not free again: " + output;
            loop_.clear();
            return false;
        }
        in_ = card;
        if (run_program({"mount.exfat-fuse", loop_, mount_point_}, output) != 0 ||
            !is_mount_point(mount_point_)) {
            reason_ = "exfat-fuse (package exfat-fuse) could not mount the card: " + output;
            std::string ignored;
            (void)run_program({"losetup", "-d", loop_}, ignored);
            in_ = 0;
            return false;
        }
        return true;
    }

    // Unmounts the card in the slot and takes it out (the slot's device stays the same).
    bool eject() {
        if (in_ == 0) return true;
        std::string output;
        if (is_mount_point(mount_point_) &&
            run_program({"fusermount", "-u", mount_point_}, output) != 0 &&
            run_program({"umount", mount_point_}, output) != 0)
            return false;
        const char card = in_;
        in_ = 0;
        if (kind_ == slot_volume::fat) return let_go(folder_ / (std::string(1, card) + ".img"));
        return run_program({"losetup", "-d", loop_}, output) == 0;
    }

    // Empty while the slot works.
    const std::string& reason() const { return reason_; }
    const std::string& path() const { return mount_point_; }

  private:
    // The card driver of the card taken out lets go of the slot's device when its process ends,
    // a moment after the unmount: the device is asked for again until it is free (20 s at most).
    bool attach_again(const std::string& image, std::string& output) {
        for (int attempt = 0; attempt < 1000; ++attempt) {
            if (run_program({"losetup", loop_, image}, output) == 0) return true;
            ::usleep(20'000);
        }
        return false;
    }

    // fusefat writes its image until its process ends, a moment after the unmount: the image is
    // only put in again once no process holds it open (20 s at most).
    static bool let_go(const std::string& image) {
        for (int attempt = 0; attempt < 1000; ++attempt) {
            if (!held_open(image)) return true;
            ::usleep(20'000);
        }
        return false;
    }

    static bool held_open(const std::string& image) {
        std::error_code error;
        for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
            std::error_code unreadable;
            for (const auto& fd :
                 std::filesystem::directory_iterator(process.path() / "fd", unreadable))
                if (std::filesystem::read_symlink(fd.path(), unreadable) == image) return true;
        }
        return false;
    }

    slot_volume kind_;
    temp_folder folder_;
    std::string mount_point_;
    std::string loop_;
    std::string reason_;
    char in_ = 0;
};

}  // namespace osb::test
