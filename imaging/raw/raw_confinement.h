// What a raw worker may still do once it confines itself: decode the files it is handed. A
// file that takes LibRaw over then reaches no other file or path, no process, no lease, no
// network and none of the program's descriptors.
#pragma once

namespace pix {

struct raw_confinement {
    bool namespaces = false;  // a private network, mount and IPC namespace (where allowed)
    bool empty_root = false;  // the root folder is an empty, read-only one: no path names anything
    bool filtered = false;    // no new privileges and the system-call filter are in place
};

// How far a worker confines itself: `whole` where the system allows it; tests also try the
// filter alone, as a system that refuses namespaces leaves it, and the filter alone without
// the trap that answers a look at a descriptor, as on the architectures that have none.
enum class raw_confinement_mode { whole, filter_only, filter_only_no_trap };

// The number a worker's answer file must bear: the highest this process may hold (its
// RLIMIT_NOFILE less one); -1 when its limit names none.
[[nodiscard]] int raw_answer_descriptor() noexcept;

// Confines this process for good: a user, network, mount and IPC namespace of its own where
// the system lets it have one (without the user namespace where only a privileged process
// may), an empty read-only root folder inside the mount namespace, no capabilities, no new
// privileges, and a system-call filter that allows each call only in the modes decoding needs
// (raw_confinement.cpp says why each one is safe) and refuses the rest with EPERM. Without
// an empty root, the calls that look at a path look only at a descriptor (refused where the
// architecture has no trap for them: a file's length then comes from a seek).
// `answer_file` is the one descriptor the process may resize and the one file it may map; it
// must bear raw_answer_descriptor(), for it and every number above can no longer be closed.
// No thread is made once the filter is in place: the ones the process needs, `make_threads`
// makes once its powers are dropped, just before the filter, which then holds them too. Must
// run while the process has one thread.
// `filtered` false: the filter could not be set, or `answer_file` is numbered otherwise (the
// caller must not go on to decode).
[[nodiscard]] raw_confinement confine_raw_worker(
    int answer_file, raw_confinement_mode mode = raw_confinement_mode::whole,
    void (*make_threads)() noexcept = nullptr) noexcept;

}  // namespace pix
