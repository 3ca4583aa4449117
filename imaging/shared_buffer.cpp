// Shared-memory pixel buffers: one sealed memory file per buffer, and a table of the buffers
// this process mapped so that free_buffer can tell them from the heap's.
#include "imaging/shared_buffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>

namespace pix {

namespace {

struct mapping {
    std::size_t length = 0;
    int fd = -1;  // the memory file while this process may still hand it on; -1 after
};

std::atomic<std::size_t> share_threshold{0};
std::atomic<std::size_t> mapping_count{0};  // the table is looked at only when it holds any

std::mutex& table_mutex() {
    static std::mutex m;
    return m;
}
std::map<std::uintptr_t, mapping>& table() {
    static std::map<std::uintptr_t, mapping> t;
    return t;
}

// Maps `length` bytes of `fd`, all pages in place, and notes the mapping; null on failure.
buffer_ptr map_and_note(int fd, std::size_t length, bool keep_fd) noexcept {
    void* at = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (at == MAP_FAILED) return nullptr;
    try {
        std::lock_guard lock(table_mutex());
        table()[reinterpret_cast<std::uintptr_t>(at)] = {length, keep_fd ? fd : -1};
        mapping_count.fetch_add(1);
    } catch (...) {
        ::munmap(at, length);
        return nullptr;
    }
    return buffer_ptr(static_cast<std::uint8_t*>(at));
}

}  // namespace

void share_buffers_from(std::size_t threshold) noexcept {
    share_threshold.store(threshold);
}

bool shares_buffer_of(std::size_t n) noexcept {
    const std::size_t threshold = share_threshold.load(std::memory_order_relaxed);
    return threshold != 0 && n >= threshold;
}

buffer_ptr allocate_shared_buffer(std::size_t n) noexcept {
    if (n == 0) return nullptr;
    const int fd = ::memfd_create("kestrelview-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return nullptr;
    // All pages at once: a picture written into a file of 4 KiB pages one fault at a time
    // costs a fault per page.
    if (::ftruncate(fd, static_cast<off_t>(n)) != 0 ||
        (::fallocate(fd, 0, 0, static_cast<off_t>(n)) != 0 && errno != EOPNOTSUPP)) {
        ::close(fd);
        return nullptr;
    }
    buffer_ptr buffer = map_and_note(fd, n, true);
    if (!buffer) ::close(fd);
    return buffer;
}

int seal_shared_buffer(const void* buffer) noexcept {
    if (buffer == nullptr || mapping_count.load() == 0) return -1;
    int fd = -1;
    {
        std::lock_guard lock(table_mutex());
        const auto it = table().find(reinterpret_cast<std::uintptr_t>(buffer));
        if (it == table().end()) return -1;
        fd = it->second.fd;
    }
    if (fd < 0) return -1;
    if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        // Already sealed by an earlier hand-over: that is what is asked.
        const int seals = ::fcntl(fd, F_GET_SEALS);
        if (seals < 0 || (seals & F_SEAL_SHRINK) == 0) return -1;
    }
    return fd;
}

buffer_ptr map_shared_buffer(int fd, std::size_t bytes) noexcept {
    struct closer {
        int fd;
        ~closer() { ::close(fd); }
    } close_fd{fd};
    if (fd < 0 || bytes == 0) return nullptr;
    const int seals = ::fcntl(fd, F_GET_SEALS);
    struct stat st {};
    if (seals < 0 || (seals & F_SEAL_SHRINK) == 0 || ::fstat(fd, &st) != 0 ||
        !S_ISREG(st.st_mode) || st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) < bytes)
        return nullptr;
    return map_and_note(fd, bytes, false);
}

bool free_shared_buffer(void* buffer) noexcept {
    if (buffer == nullptr || mapping_count.load(std::memory_order_relaxed) == 0) return false;
    mapping m;
    {
        std::lock_guard lock(table_mutex());
        const auto it = table().find(reinterpret_cast<std::uintptr_t>(buffer));
        if (it == table().end()) return false;
        m = it->second;
        table().erase(it);
        mapping_count.fetch_sub(1);
    }
    ::munmap(buffer, m.length);
    if (m.fd >= 0) ::close(m.fd);
    return true;
}

}  // namespace pix
