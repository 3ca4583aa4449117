/*
 * Tests the TIFF header reader, tiff_walker and walk_budget on blocks built with tiff_block or by
 * hand. The walk helper reads the header, creates a walker that reports to a recorder, and walks
 * the chain of directories from the first one as chain 0. It returns what the recorder saw, the
 * entries left in the budget and the number of directories counted. The recorder follows Exif and
 * interoperability pointers by calling back into the same walker. It does so either at once, from
 * inside entry, or after the directory ends, using a queue that end_directory drains. Other tests
 * check where values lie and how large they are, hostile layouts, the nesting cap, the limits on
 * entries and directories, and the budget's counting.
 */
#include "formats/tiff_walker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/tiff_tags.h"
#include "metadata/builders.h"

namespace {

using formats::tiff_entry;
using formats::tiff_fault;
using test::byte_vector;
using test::entry;
using test::tiff_block;

// Records what a walk reports as text ("0:271" for an entry of chain 0, "!outside@40" for a
// fault), following the Exif pointer (as chain 1) and the interoperability pointer (chain 2)
// while the entry is read or after its directory.
class recorder : public formats::tiff_visitor {
  public:
    // Set once the walker is built, since the walker is made with this recorder. entry and
    // end_directory use it to walk sub-chains.
    formats::tiff_walker* walker = nullptr;
    // When false, a sub-chain is walked inside entry, so its records come between its parent's
    // entries. When true, it is queued and walked when its directory ends.
    bool after_directory = false;
    std::vector<std::string> seen;

    // Always returns true, so the walk never stops because of an entry.
    bool entry(const tiff_entry& e, int chain) override {
        seen.push_back(std::to_string(chain) + ":" + std::to_string(e.tag));
        int sub = e.tag == formats::tiff_tag::exif_ifd      ? 1
                  : e.tag == formats::tiff_tag::interop_ifd ? 2
                                                            : 0;
        if (sub != 0) {
            if (after_directory)
                pending.push_back({walker->value_field(e), sub});
            else
                walker->walk_chain(walker->value_field(e), sub);
        }
        return true;
    }
    // The queue is cleared at the start of each directory, so only that directory's pointers
    // remain in it when the directory ends.
    void begin_directory(std::uint64_t, std::uint16_t, int) override { pending.clear(); }
    void end_directory(std::uint64_t, int) override {
        // The queue is moved out before any walking. Each walk_chain call starts a directory, and
        // begin_directory would clear the pointers still waiting.
        auto found = std::move(pending);
        pending.clear();
        for (auto [at, chain] : found) walker->walk_chain(at, chain);
    }
    void fault(tiff_fault kind, std::uint64_t at, int) override {
        static const char* names[] = {"invalid", "outside", "reread"};
        // A fault is recorded as "!" plus its kind's name plus "@" plus the offset, for example
        // "!outside@7".
        seen.push_back(std::string("!") + names[static_cast<int>(kind)] + "@" + std::to_string(at));
    }

  private:
    // Queued pointers as pairs of the sub-chain's offset and the chain number to report it under.
    std::vector<std::pair<std::uint64_t, int>> pending;
};

// seen holds the recorder's texts, entries_left the entry budget that remains, and directories the
// count from the budget.
struct walk_result {
    std::vector<std::string> seen;
    std::uint64_t entries_left;
    std::size_t directories;
};

walk_result walk(const byte_vector& bytes, formats::tiff_walk_options options = {},
                 bool after_directory = false, formats::walk_limits limits = {}) {
    formats::walk_budget budget(limits);
    recorder r;
    r.after_directory = after_directory;
    auto header = formats::read_tiff_header(bytes);
    // A block whose header fails to read gives a single "no header" text and zero directories.
    if (!header) return {{"no header"}, budget.entries_left(), 0};
    formats::tiff_walker walker(bytes, header->big_endian, budget, r, 0, options);
    r.walker = &walker;
    // The walk starts at the header's first-directory offset as chain 0. Chains 1 and 2 arise only
    // through the recorder.
    walker.walk_chain(header->first_directory, 0);
    return {r.seen, budget.entries_left(), budget.directories()};
}

using strings = std::vector<std::string>;

// The first two bytes give the byte order, the next two must hold 42 in that order, and the last
// four hold the first-directory offset. For example, 'M','M',0,'*',0,0,1,2 gives big endian and
// 0x102.
TEST(TiffHeader, ByteOrderMarksAndFirstDirectory) {
    struct row {
        byte_vector bytes;
        bool valid;
        bool big_endian;
        std::uint32_t first;
    } rows[] = {
        {{'I', 'I', '*', 0, 8, 0, 0, 0}, true, false, 8},
        {{'M', 'M', 0, '*', 0, 0, 1, 2}, true, true, 0x102},
        {{'I', 'I', '*', 0, 8, 0, 0}, false, false, 0},  // too short
        {{'I', 'M', '*', 0, 8, 0, 0, 0}, false, false, 0},
        {{'M', 'M', '*', 0, 0, 0, 0, 8}, false, false, 0},  // 42 in the wrong order
        {{}, false, false, 0},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        auto h = formats::read_tiff_header(rows[i].bytes);
        ASSERT_EQ(h.has_value(), rows[i].valid);
        if (!h) continue;
        EXPECT_EQ(h->big_endian, rows[i].big_endian);
        EXPECT_EQ(h->first_directory, rows[i].first);
    }
}

// For both byte orders, the value's size is count times type size: ASCII 6 × 1 = 6 and RATIONAL 1
// × 8 = 8. Unknown types, and types above 12, get size 0 and their value in the entry. The last
// entry's RATIONAL count of 0x40000000 gives 8 GiB, which must be computed in 64 bits.
TEST(TiffWalker, EntriesCarryTheirValuePlaceAndSize) {
    for (bool big : {false, true}) {
        tiff_block t(big);
        const auto d = t.add_directory({
            {274, 3, 1, t.u16s({6})},                 // inline SHORT
            {271, 2, 6, tiff_block::ascii("Canon")},  // ASCII out of line
            {282, 5, 1, t.u32s({72, 1})},             // RATIONAL out of line
            {99, 0, 1000, t.u32s({7})},               // unknown type: size 0, inline
            {300, 13, 5, t.u32s({7})},                // type above 12 likewise
            {2, 5, 0x40000000u, {}, 8},               // 8 GiB: no 32-bit wrap
        });
        t.set_first_directory(d);
        formats::walk_budget budget;
        std::vector<tiff_entry> entries;
        struct collect : formats::tiff_visitor {
            std::vector<tiff_entry>& out;
            explicit collect(std::vector<tiff_entry>& o) : out(o) {}
            bool entry(const tiff_entry& e, int) override {
                out.push_back(e);
                return true;
            }
        } c(entries);
        formats::tiff_walker walker(t.bytes, big, budget, c);
        walker.walk_chain(d, 0);
        ASSERT_EQ(entries.size(), 6u);
        // The inline value of the first entry lies at d + 2 + 8. The 2 skips the entry count, and
        // the 8 skips the tag, type and count fields.
        EXPECT_EQ(entries[0].value_at, d + 2 + 8u);
        EXPECT_TRUE(entries[0].value_inline());
        EXPECT_EQ(walker.block().u16(entries[0].value_at), 6);
        EXPECT_EQ(entries[1].value_size, 6u);
        const auto text = walker.value_bytes(entries[1]);
        EXPECT_EQ(std::string(text.begin(), text.end()), std::string("Canon\0", 6));
        EXPECT_EQ(entries[2].value_size, 8u);
        EXPECT_EQ(walker.block().u32(entries[2].value_at), 72u);
        EXPECT_EQ(entries[3].value_size, 0u);
        EXPECT_EQ(entries[3].value_at, entries[3].at + 8);
        EXPECT_EQ(entries[4].value_size, 0u);
        EXPECT_EQ(entries[5].value_size, std::uint64_t{8} << 30);
        EXPECT_FALSE(walker.value_fits(entries[5]));
        // An oversized value does not fit, and value_bytes clips it to what remains of the block
        // from the value's offset, here 8.
        EXPECT_EQ(walker.value_bytes(entries[5]).size(), t.bytes.size() - 8);
    }
}

// The Exif and interoperability directories are reported as chains 1 and 2. ifd1 is reached as
// ifd0's next directory and stays chain 0. Walked at once, the Exif entries come right after
// 34665. Deferred, they wait until ifd0's last entry, 271, has been reported.
TEST(TiffWalker, SubDirectoriesWhenMetOrAfterTheirDirectory) {
    tiff_block t(true);
    const auto interop = t.add_directory({{1, 2, 4, tiff_block::ascii("R98")}});
    const auto exif =
        t.add_directory({{36867, 2, 2, tiff_block::ascii("x")}, {40965, 4, 1, t.u32s({interop})}});
    const auto ifd1 = t.add_directory({{513, 4, 1, t.u32s({0})}});
    const auto ifd0 =
        t.add_directory({{34665, 4, 1, t.u32s({exif})}, {271, 2, 2, tiff_block::ascii("A")}}, ifd1);
    t.set_first_directory(ifd0);
    EXPECT_EQ(walk(t.bytes).seen,
              (strings{"0:34665", "1:36867", "1:40965", "2:1", "0:271", "0:513"}));
    EXPECT_EQ(walk(t.bytes, {}, true).seen,
              (strings{"0:34665", "0:271", "1:36867", "1:40965", "2:1", "0:513"}));
}

// Hostile structures: every reader of TIFF structures walks through these rules.
TEST(TiffWalker, HostileStructuresEndTheWalkSafely) {
    // a -> b -> a, with b's Exif pointer back to a.
    tiff_block loop(true);
    const auto a = loop.add_directory({{271, 2, 2, tiff_block::ascii("A")}});
    const auto b =
        loop.add_directory({{272, 2, 2, tiff_block::ascii("B")}, {34665, 4, 1, loop.u32s({a})}}, a);
    // This points a's next field to b, so a and b form a loop, and b's Exif pointer leads back to
    // a as well.
    loop.set_u32(loop.next_field(a), b);
    loop.set_first_directory(a);

    tiff_block self(false);
    const auto s = self.add_directory({{274, 3, 1, self.u16s({1})}});
    // A directory whose next field holds its own offset.
    self.set_u32(self.next_field(s), s);
    self.set_first_directory(s);

    tiff_block outside(false);
    // Both pointers and the next offset of 0x10000 lie outside the block. Each is reported as an
    // invalid fault, and the walk goes on to the next entry.
    const auto o = outside.add_directory(
        {{34665, 4, 1, outside.u32s({0x7FFFFFFF})}, {40965, 4, 1, outside.u32s({0xFFFFFFFFu})}},
        0x10000);
    outside.set_first_directory(o);

    tiff_block first_outside(false);
    first_outside.set_first_directory(0xFFFFFFF0u);

    tiff_block count_outside(true);
    // The first directory starts on the block's last byte, offset 7, so its two-byte entry count
    // cannot be read.
    count_outside.set_first_directory(static_cast<std::uint32_t>(count_outside.bytes.size()) - 1);

    tiff_block cut(true);
    const auto c = cut.add_directory({{271, 2, 2, tiff_block::ascii("A")},
                                      {272, 2, 2, tiff_block::ascii("B")},
                                      {273, 4, 1, cut.u32s({1})}});
    cut.set_first_directory(c);
    // The size keeps the count and two whole entries, but only 6 of the third entry's 12 bytes.
    cut.bytes.resize(c + 2 + 12 * 2 + 6);  // the third entry is cut off

    tiff_block empty(true);
    const auto e2 = empty.add_directory({{305, 2, 2, tiff_block::ascii("S")}});
    // A directory with no entries still leads on to its next directory.
    const auto e1 = empty.add_directory({}, e2);  // no entries: the chain goes on
    empty.set_first_directory(e1);

    struct row {
        const char* name;
        byte_vector bytes;
        formats::tiff_walk_options options;
        strings seen;
    } rows[] = {
        {"loop through a chain and a pointer", loop.bytes, {}, {"0:271", "0:272", "0:34665"}},
        {"chain to itself", self.bytes, {}, {"0:274"}},
        {"pointers and next past the end",
         outside.bytes,
         {},
         {"0:34665", "!invalid@2147483647", "0:40965", "!invalid@4294967295", "!invalid@65536"}},
        {"first directory past the end", first_outside.bytes, {}, {"!invalid@4294967280"}},
        {"count field past the end", count_outside.bytes, {}, {"!outside@7"}},
        {"entries past the end, read as far as they go",
         cut.bytes,
         {},
         {"0:271", "0:272", "!outside@" + std::to_string(c)}},
        {"entries past the end, none read",
         cut.bytes,
         {false, false},
         {"!outside@" + std::to_string(c)}},
        {"an empty directory", empty.bytes, {}, {"0:305"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(walk(r.bytes, r.options).seen, r.seen);
        // Walking sub-chains after their directory may change the order of the records, but not
        // their number.
        EXPECT_EQ(walk(r.bytes, r.options, true).seen.size(), r.seen.size());
    }
}

// 200 directories each hold an Exif pointer to the one built before them, and the deepest holds
// tag 271. With max_nesting set to most, exactly most entries are seen in either mode.
TEST(TiffWalker, NestingIsCapped) {
    // Exif pointers chained through 200 distinct directories.
    tiff_block t(true);
    std::uint32_t previous = t.add_directory({{271, 2, 2, tiff_block::ascii("x")}});
    for (int i = 0; i < 200; ++i) previous = t.add_directory({{34665, 4, 1, t.u32s({previous})}});
    t.set_first_directory(previous);
    for (int most : {1, 4, 16}) {
        formats::walk_limits limits;
        limits.max_nesting = most;
        EXPECT_EQ(walk(t.bytes, {}, false, limits).seen.size(), static_cast<std::size_t>(most));
        EXPECT_EQ(walk(t.bytes, {}, true, limits).seen.size(), static_cast<std::size_t>(most));
    }
}

// Directories every 12 bytes that share their entry slots: directory k at 8 + 12k has n
// entries, and its next-directory field is the start of slot k + n, which points to directory
// k + 1. Read without limits, 24 KB would give n * k = a million entries.
byte_vector overlapping_chain() {
    // Each slot is 12 bytes long. The two bytes at the end of slot m hold n, which makes them the
    // entry count of a directory starting at 8 + 12(m + 1).
    const std::uint32_t n = 1000, slots = 2000;
    byte_vector bytes{'M', 'M', 0, '*', 0, 0, 0, 8};
    test::put_be(bytes, n, 2);
    for (std::uint32_t m = 0; m < slots; ++m) {
        // Only slots from n - 1 on hold an offset here. For example, slot n = 1000 holds 8 + 12 =
        // 20, which directory 0 reads as its next field, leading to directory 1.
        const std::uint32_t next = m + 1 >= n ? 8 + 12 * (m + 1 - n) : 0;
        test::put_be(bytes, next, 4);  // tag and type of slot m
        test::put_be(bytes, 1, 4);     // count
        test::put_be(bytes, 0, 2);
        test::put_be(bytes, n, 2);  // the count of the directory that starts here
    }
    return bytes;
}

// With the default limits, the walk stops at exactly max_entries seen and an entry budget of 0.
// With max_directories set to 3, it reads 3 directories of n = 1000 entries each.
TEST(TiffWalker, EntryAndDirectoryLimitsBoundOverlappingDirectories) {
    const byte_vector bytes = overlapping_chain();
    auto all = walk(bytes);
    EXPECT_EQ(all.seen.size(), formats::walk_limits{}.max_entries);
    EXPECT_EQ(all.entries_left, 0u);

    formats::walk_limits few;
    few.max_directories = 3;
    EXPECT_EQ(walk(bytes, {}, false, few).seen.size(), 3000u);

    // Read once each, the entries end the second directory where it meets the first's.
    auto once = walk(bytes, {true, true});
    EXPECT_EQ(once.seen.size(), 1001u);
    EXPECT_EQ(once.seen.back(), "!reread@22");
}

// Only the outermost nesting's start_bytes sets the budget, at four times the size: 100 gives 400.
// A take that asks for more than is left fails and takes nothing, so after 300, the 101 fails and
// the 100 still succeeds.
TEST(WalkBudget, BytesOfTheOutermostBlockAreTakenAFewTimesAtMost) {
    formats::walk_budget budget;
    {
        formats::walk_budget::nesting outer(budget);
        budget.start_bytes(100);
        {
            formats::walk_budget::nesting inner(budget);
            budget.start_bytes(1000);  // an inner block sets nothing
        }
        EXPECT_EQ(budget.bytes_left(), 400u);
        EXPECT_TRUE(budget.take_bytes(300));
        EXPECT_FALSE(budget.take_bytes(101));
        EXPECT_TRUE(budget.take_bytes(100));
        EXPECT_FALSE(budget.take_bytes(1));
    }
    formats::walk_budget::nesting again(budget);
    // Four times UINT64_MAX / 2 would overflow, so the budget stays at UINT64_MAX.
    budget.start_bytes(UINT64_MAX / 2);  // held at the largest number
    EXPECT_EQ(budget.bytes_left(), UINT64_MAX);
}

// first_visit is true once for each new offset. Repeats are false, and a new offset beyond
// max_directories is refused without being counted.
TEST(WalkBudget, DirectoriesAreVisitedOnceUpToTheLimit) {
    formats::walk_limits limits;
    limits.max_directories = 100;
    formats::walk_budget budget(limits);
    for (std::uint64_t k = 0; k < 100; ++k) EXPECT_TRUE(budget.first_visit(k * 12));
    for (std::uint64_t k = 0; k < 100; ++k) EXPECT_FALSE(budget.first_visit(k * 12));
    EXPECT_FALSE(budget.first_visit(5));  // the limit
    EXPECT_EQ(budget.directories(), 100u);
}

}  // namespace
