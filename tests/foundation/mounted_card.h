// A memory card for the volume tests: a small ext2 image (mkfs.ext2, package e2fsprogs)
// loop-mounted below /media, where the desktop's volume monitor shows it, named by its mount
// point. Mounting needs root and a loop device; where the machine refuses, reason() says why and
// the tests skip.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/platform/mounts.h"
#include "tests/foundation/folder_fixture.h"

extern char** environ;

namespace osb::test {

// Why a FUSE volume cannot be mounted here (not root, no /dev/fuse); empty when it can.
inline std::string why_no_fuse_mount() {
    if (::geteuid() != 0) return "mounting a card image needs root";
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse";
    return {};
}

// Runs a program (looked up on PATH) with its output and errors into `output`; its exit code,
// or -1 when it could not be run or did not exit.
inline int run_program(std::vector<std::string> args, std::string& output) {
    temp_folder folder;
    const std::string log = folder / "output.txt";
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        output = args[0] + " could not be started";
        return -1;
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    output = read_text(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether something is mounted at the path, by the kernel's mount table.
inline bool is_mount_point(const std::string& path) {
    for (const auto& mount : platform::read_mount_table())
        if (mount.mount_point == path) return true;
    return false;
}

class mounted_card {
  public:
    // A card named `name` (letters and digits), mounted at /media/<name> unless `mount_now` is
    // false (then mount() mounts it).
    explicit mounted_card(const std::string& name, bool mount_now = true)
        : name_(name), mount_point_("/media/" + name) {
        if (::geteuid() != 0) {
            reason_ = "mounting a disk image needs root";
            return;
        }
        const std::string image = folder_ / "card.img";
        std::filesystem::resize_file(folder_.file("card.img", ""), 4 << 20);
        std::string output;
        if (run_program({"mkfs.ext2", "-q", "-F", "-L", name, image}, output) != 0) {
            reason_ = "mkfs.ext2 (package e2fsprogs) could not make the image: " + output;
            return;
        }
        std::error_code error;
        std::filesystem::create_directories(mount_point_, error);
        if (error) {
            reason_ = "no mount point " + mount_point_ + ": " + error.message();
            return;
        }
        made_mount_point_ = true;
        image_ = image;
        if (mount_now) mount();
    }

    ~mounted_card() {
        std::string output;
        if (is_mount_point(mount_point_)) run_program({"umount", mount_point_}, output);
        if (made_mount_point_) ::rmdir(mount_point_.c_str());
    }

    mounted_card(const mounted_card&) = delete;
    mounted_card& operator=(const mounted_card&) = delete;

    // Mounts the image; false, with reason() set, when the machine refuses.
    bool mount() {
        if (image_.empty()) return false;
        std::string output;
        if (run_program({"mount", "-o", "loop", image_, mount_point_}, output) != 0) {
            reason_ = "the machine refuses a loop mount: " + output;
            return false;
        }
        return true;
    }

    // Unmounts it behind the back of the code under test. A process looking into the card a
    // moment (a desktop's volume monitor, or another test program's scan of mounted volumes)
    // keeps it busy only that moment: the unmount is tried again until it lets go.
    bool unmount() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            std::string output;
            if (run_program({"umount", mount_point_}, output) == 0) return true;
            if (output.find("busy") == std::string::npos ||
                std::chrono::steady_clock::now() > deadline)
                return false;
            // polled: nothing tells this process when the other one lets go
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Empty when the card could be made (and mounted, when asked).
    const std::string& reason() const { return reason_; }
    const std::string& name() const { return name_; }
    const std::string& mount_point() const { return mount_point_; }

  private:
    temp_folder folder_;
    std::string name_;
    std::string mount_point_;
    std::string image_;
    std::string reason_;
    bool made_mount_point_ = false;
};

}  // namespace osb::test
