// The raw worker's built-in warm-up file: its bytes (generated at build time from
// imaging/raw/worker/warm_up.dng) and a memory file holding them.
#include "imaging/raw/raw_warm_up.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace pix {

namespace {

constexpr std::uint8_t warm_up_dng[] = {
#include "raw_warm_up_bytes.inc"
};

}  // namespace

std::span<const std::uint8_t> raw_warm_up_bytes() noexcept {
    return warm_up_dng;
}

osb::unique_fd raw_warm_up_file() noexcept {
    osb::unique_fd fd(::memfd_create("kestrelview-raw-warm-up", MFD_CLOEXEC));
    if (!fd) return fd;
    const std::span<const std::uint8_t> bytes = raw_warm_up_bytes();
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return osb::unique_fd();
        done += static_cast<std::size_t>(n);
    }
    return fd;
}

}  // namespace pix
