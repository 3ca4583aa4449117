// Zeroing large blocks page by page: a heap block written in place where the process holds
// the page and given back to the kernel where it does not; a stack block given back whole.
#include "imaging/raw/zero_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace pix {

namespace {

// Below this many whole pages a plain clear costs less than asking the kernel.
constexpr std::size_t smallest_paged = 64;

// A block's whole pages, [first, end), within [from, from + bytes).
struct whole_pages {
    std::uintptr_t page, from, first, end;
    whole_pages(const void* block, std::size_t bytes) noexcept {
        const long page_size = sysconf(_SC_PAGESIZE);
        page = static_cast<std::uintptr_t>(page_size > 0 ? page_size : 4096);
        from = reinterpret_cast<std::uintptr_t>(block);
        first = (from + page - 1) / page * page;
        end = (from + bytes) / page * page;
    }
    [[nodiscard]] std::size_t count() const { return end > first ? (end - first) / page : 0; }
    // Writes zeros over the parts of pages at the block's two ends (with some whole pages).
    void zero_ends(std::size_t bytes) const noexcept {
        std::memset(reinterpret_cast<unsigned char*>(from), 0, first - from);
        std::memset(reinterpret_cast<unsigned char*>(end), 0, from + bytes - end);
    }
};

}  // namespace

void zero_heap_block(void* block, std::size_t bytes) noexcept {
    auto* const start = static_cast<unsigned char*>(block);
    const whole_pages whole_run(block, bytes);
    const std::uintptr_t page = whole_run.page;
    const std::size_t pages = whole_run.count();
    std::unique_ptr<unsigned char[]> held;
    if (pages >= smallest_paged) held.reset(new (std::nothrow) unsigned char[pages]);
    auto* const whole = reinterpret_cast<unsigned char*>(whole_run.first);
    if (!held || mincore(whole, pages * page, held.get()) != 0) {
        std::memset(start, 0, bytes);
        return;
    }
    whole_run.zero_ends(bytes);
    for (std::size_t i = 0; i < pages;) {
        const bool in_memory = (held[i] & 1) != 0;
        std::size_t j = i + 1;
        while (j < pages && ((held[j] & 1) != 0) == in_memory) ++j;
        unsigned char* const run = whole + i * page;
        const std::size_t length = (j - i) * page;
        // MADV_DONTNEED on private memory: the next touch finds a zero-filled page.
        if (in_memory || madvise(run, length, MADV_DONTNEED) != 0) std::memset(run, 0, length);
        i = j;
    }
}

void zero_stack_block(void* block, std::size_t bytes) noexcept {
    auto* const start = static_cast<unsigned char*>(block);
    const whole_pages whole_run(block, bytes);
    if (whole_run.count() < smallest_paged) {
        std::memset(start, 0, bytes);
        return;
    }
    // ENOMEM: part of the range is not mapped; every mapped page in it has still gone.
    auto* const whole = reinterpret_cast<unsigned char*>(whole_run.first);
    if (madvise(whole, whole_run.end - whole_run.first, MADV_DONTNEED) != 0 && errno != ENOMEM) {
        std::memset(start, 0, bytes);
        return;
    }
    whole_run.zero_ends(bytes);
}

}  // namespace pix
