// Whether a thread of a raw worker waits in a read of the job's photo: a photo on a slow volume
// (a FUSE share served with direct I/O, as sshfs -o direct_io and gvfs serve theirs) keeps its
// reader asleep in the volume's queue, not in the kernel's disk wait, and only the system call
// the thread is in, read from /proc, tells that wait apart from a sleep of its own choice.
#pragma once

#include <sys/types.h>

#include <optional>

namespace pix {

// Where an open file lies, as /proc's fdinfo says: its mount's id and its inode's number. It is
// read from the listing, never from the file (a sleeping volume would hold the reader too).
struct open_file_place {
    long long mount = -1;
    unsigned long long inode = 0;
    bool operator==(const open_file_place&) const = default;
};

// The place of descriptor `fd` of process `pid`; nothing when it cannot be read.
[[nodiscard]] std::optional<open_file_place> open_file_place_of(pid_t pid, int fd);

enum class thread_wait {
    elsewhere,  // in no read, or in a read of another file
    reading,    // in a read, or a look by descriptor (stat, seek), on a descriptor of `file`
    unknown,    // its system call cannot be read (the system keeps it from this process)
};
// What thread `tid` of process `pid`, not running, waits in.
[[nodiscard]] thread_wait thread_waits_in(pid_t pid, pid_t tid, const open_file_place& file);

}  // namespace pix
