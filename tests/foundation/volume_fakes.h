// Volumes acted out on any disk through volume_calls: the calls a lesser volume's driver
// refuses, each failing with the error that driver gives.
#pragma once

#include <errno.h>
#include <sys/types.h>

#include <functional>

#include "foundation/volume_calls.h"

namespace osb::test {

// A call that fails as the volume's driver does.
template <typename... Args>
std::function<int(Args...)> refused(int error) {
    return [error](Args...) {
        errno = error;
        return -1;
    };
}

// exFAT (and FAT): no no-replace rename, no exchange, no hard links, no nameless files.
inline void refuse_links(volume_calls& c) {
    c.rename_no_replace = refused<const char*, const char*>(EINVAL);
    c.exchange = refused<const char*, const char*>(EINVAL);
    c.link = refused<const char*, const char*>(EPERM);
    c.open_unnamed = refused<const char*, int, mode_t>(EOPNOTSUPP);
}

// FAT through FUSE: as exFAT, and no permission bits either.
inline void refuse_links_and_modes(volume_calls& c) {
    refuse_links(c);
    c.fchmod = refused<int, mode_t>(ENOSYS);
}

}  // namespace osb::test
