// Zeroing a large block page by page: every byte of the block becomes zero whether its page
// was written before or not, and nothing outside the block changes; a stack block also where
// part of it is not mapped yet.
#include "imaging/raw/zero_pages.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

TEST(ZeroPages, EveryByteOfTheBlockAndNothingElse) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    constexpr std::size_t pages = 300;
    struct block_case {
        const char* name;
        std::size_t start;  // bytes into the mapping
        std::size_t size;
        int written_every;  // the pages written before: every n-th run of 7 (0: all, -1: none)
    };
    const block_case cases[] = {
        {"page-aligned, all written", 0, 200 * page, 0},
        {"unaligned ends, none written", 100, 200 * page + 333, -1},
        {"unaligned ends, runs written and not", page / 2, 250 * page + 17, 2},
        {"small block", 10, 3 * page, 0},
    };
    const struct {
        const char* name;
        void (*zero)(void*, std::size_t) noexcept;
    } ways[] = {{"heap", &pix::zero_heap_block}, {"stack", &pix::zero_stack_block}};
    for (const auto& way : ways)
        for (const block_case& c : cases) {
            SCOPED_TRACE(std::string(way.name) + ": " + c.name);
            void* mapped = mmap(nullptr, pages * page, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            ASSERT_NE(mapped, MAP_FAILED);
            auto* bytes = static_cast<std::uint8_t*>(mapped);
            for (std::size_t p = 0; p < pages; ++p) {
                const bool edge = p == 0 || p == pages - 1 || p == (c.start + c.size) / page ||
                                  p == c.start / page;
                const bool written = c.written_every == 0 ||
                                     (c.written_every > 0 &&
                                      (p / 7) % static_cast<std::size_t>(c.written_every) == 0);
                if (edge || written) std::memset(bytes + p * page, 0xA5, page);
            }
            std::uint8_t* const block = bytes + c.start;
            const std::uint8_t before = c.start > 0 ? block[-1] : 0;
            const std::uint8_t after = block[c.size];
            way.zero(block, c.size);
            std::size_t nonzero = 0;
            for (std::size_t i = 0; i < c.size; ++i) nonzero += block[i] != 0;
            EXPECT_EQ(nonzero, 0u);
            if (c.start > 0) {
                EXPECT_EQ(block[-1], before);
            }
            EXPECT_EQ(block[c.size], after);
            EXPECT_EQ(after, 0xA5);
            munmap(mapped, pages * page);
        }
}

// A stack not yet grown as far as the block reaches: the pages that are mapped become zero,
// the ones that are not stay unmapped (a touch would give a zero-filled page).
TEST(ZeroPages, AStackBlockReachingPastTheMappedPages) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    constexpr std::size_t pages = 300;
    constexpr std::size_t unmapped = 40;  // at the low end, as below a stack's lowest page
    void* mapped =
        mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* bytes = static_cast<std::uint8_t*>(mapped);
    std::memset(bytes, 0xA5, pages * page);
    ASSERT_EQ(munmap(bytes, unmapped * page), 0);
    // From a page's start: below a real stack a write grows it, here it would fault.
    std::uint8_t* const block = bytes + 10 * page;
    const std::size_t size = (pages - 20) * page + 100;
    pix::zero_stack_block(block, size);
    std::size_t nonzero = 0;
    for (std::uint8_t* at = bytes + unmapped * page; at < block + size; ++at) nonzero += *at != 0;
    EXPECT_EQ(nonzero, 0u);
    EXPECT_EQ(block[size], 0xA5);
    unsigned char held = 0;
    EXPECT_NE(mincore(bytes, page, &held), 0) << "the hole was mapped";
    munmap(bytes + unmapped * page, (pages - unmapped) * page);
}

}  // namespace
