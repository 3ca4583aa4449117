// What a raw worker may still do once it confines itself: decode the files it is handed. A
// file that takes LibRaw over then reaches no other file, no process and no network.
#pragma once

namespace pix {

struct raw_confinement {
    bool namespaces = false;  // a private network and mount namespace (where allowed)
    bool filtered = false;    // no new privileges and the system-call filter are in place
};

// Confines this process for good: a user, network and mount namespace of its own where the
// system lets an unprivileged process have one (without the user namespace when it runs
// privileged), no new privileges, and a system-call filter that keeps reading, seeking and
// looking at the descriptors it holds, memory, its own threads and signals to itself, its
// socket, time and ending, and refuses the rest with EPERM: opening a file by path, making a
// socket or connecting one, signalling another process, exec, ptrace. Must run while the
// process has one thread. `filtered` false: the filter could not be set (the caller must not
// go on to decode).
[[nodiscard]] raw_confinement confine_raw_worker() noexcept;

}  // namespace pix
