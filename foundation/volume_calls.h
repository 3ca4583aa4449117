// The calls through which a copy gives a new file its permission bits and times and puts it
// under its name without replacing anything. Volumes differ in what they take of these: FAT
// and exFAT refuse modes they cannot hold and keep coarse times, FUSE and network volumes
// refuse the no-replace rename, FAT and exFAT have no hard links, and FAT through FUSE reads
// zeros back through a descriptor a file was written through, FUSE volumes make no nameless
// files and some stamp a renamed file anew; FAT, exFAT and NTFS refuse names that are not UTF-8
// and compare names without regard to case (which a folder's listing tells through lookup,
// folder_listing.h); a volume switched to read-only refuses every removal. Tests replace the
// calls to act as such a volume on any disk.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <functional>
#include <string>
#include <string_view>

namespace osb {

struct volume_calls {
    std::function<int(int fd, mode_t mode)> fchmod;
    std::function<int(int fd, const timespec times[2])> futimens;
    // renameat2 with RENAME_NOREPLACE, relative to the working folder.
    std::function<int(const char* from, const char* to)> rename_no_replace;
    std::function<int(const char* from, const char* to)> link;
    // renameat2 with RENAME_EXCHANGE, relative to the working folder.
    std::function<int(const char* from, const char* to)> exchange;
    // The plain rename that replaces what is at to.
    std::function<int(const char* from, const char* to)> rename;
    // open(folder, O_TMPFILE | flags, mode): a new file without a name in the folder.
    std::function<int(const char* folder, int flags, mode_t mode)> open_unnamed;
    // The read of a copy back from the volume, to prove what it holds.
    std::function<ssize_t(int fd, void* buffer, size_t size, off_t offset)> pread;
    // lstat: the look at what a path names, where only ENOENT means that nothing is there.
    std::function<int(const char* path, struct stat* out)> lookup;
    // open(path, flags, mode) for a file that flags (O_CREAT | O_EXCL) make anew under its name.
    std::function<int(const char* path, int flags, mode_t mode)> create;
    // unlink: a copy's temporary removed, or a file removed by the settle of what a run
    // before left.
    std::function<int(const char* path)> unlink;
};

// The calls in force: the system's own unless a test replaced them.
const volume_calls& current_volume_calls();

// Whether this is the first time in this process that the volume (by device) refused what
// (say, "permission bits"), so that a refusal is reported once per volume, not per file. Calls
// put in force anew count as new volumes.
[[nodiscard]] bool first_refusal(dev_t volume, std::string_view what);

// Puts calls in force while it lives (the system's own for every call left empty); the calls
// in force before come back after. Not for use while copies run on other threads.
class scoped_volume_calls {
  public:
    explicit scoped_volume_calls(volume_calls calls);
    ~scoped_volume_calls();
    scoped_volume_calls(const scoped_volume_calls&) = delete;
    scoped_volume_calls& operator=(const scoped_volume_calls&) = delete;

  private:
    volume_calls previous_;
};

}  // namespace osb
