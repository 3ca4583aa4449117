// The memory stream: opening, seeking, reading and writing within and past the buffer.
#include "foundation/mem_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/common/varied_bytes.h"
#include "tests/foundation/child_process.h"

namespace osb {
namespace {

// Copies the stream's current bytes into a string so that EXPECT_EQ can compare them and print
// them on failure.
std::string contents_of(const mem_stream& s) {
    const auto bytes = s.contents();
    return {bytes.begin(), bytes.end()};
}

// Every way of opening resets position and increment. Size, growth and ownership depend on how the
// bytes were handed in.
TEST(MemStream, EveryOpenStartsAlike) {
    std::vector<char> caller(8, 'c');
    struct open_case {
        const char* how;
        std::function<void(mem_stream&)> open;
        std::int64_t size;
        bool growable;
        bool owns;
    };
    // With the caller's 8 bytes, offset 6 and count 4 leave only 2 bytes (8 - 6), and offset 9
    // lies beyond them, giving size 0. A negative open_size also gives an empty stream.
    const open_case cases[] = {
        {"open", [](mem_stream& s) { s.open(); }, 0, true, false},
        {"open_size", [](mem_stream& s) { s.open_size(16); }, 16, true, true},
        {"open_size negative", [](mem_stream& s) { s.open_size(-3); }, 0, true, true},
        {"borrowed", [&](mem_stream& s) { s.open_buffer(caller, 2, 4); }, 4, false, false},
        {"borrowed past the end", [&](mem_stream& s) { s.open_buffer(caller, 6, 4); }, 2, false,
         false},
        {"borrowed offset outside", [&](mem_stream& s) { s.open_buffer(caller, 9, 4); }, 0,
         false, false},
        {"owned block", [](mem_stream& s) { s.open_buffer(std::vector<char>(10, 'b'), 3, 5); },
         5, true, true},
    };
    for (const open_case& c : cases) {
        mem_stream s;
        // Stale values are set before opening, so each open must be the thing that resets position
        // to 0 and increment to 1024.
        s.increment.set(7);
        s.position.set(5);
        c.open(s);
        EXPECT_TRUE(s.opened.value) << c.how;
        EXPECT_TRUE(s.writable.value) << c.how;
        EXPECT_TRUE(s.seekable.value) << c.how;
        EXPECT_EQ(s.position.value, 0) << c.how;
        EXPECT_EQ(s.size.value, c.size) << c.how;
        EXPECT_EQ(s.increment.value, 1024) << c.how;
        EXPECT_EQ(s.growable.value, c.growable) << c.how;
        EXPECT_EQ(s.owns(), c.owns) << c.how;
        // The test expects close to return false after every kind of open shown here.
        EXPECT_FALSE(s.close()) << c.how;
    }
}

TEST(MemStream, Seek) {
    struct seek_case {
        std::int64_t offset;
        int whence;
        bool result;
        std::int64_t position;  // from position 4 in 10 bytes
    };
    // Each case starts at position 4 in 10 bytes. Seeking past the end is allowed (20). A target
    // before 0 fails and leaves the position at 4. INT64_MAX from the end would pass the int64
    // range (10 + INT64_MAX), so it fails. Whence values outside the three seek constants also
    // fail.
    const seek_case cases[] = {
        {0, seek_start, true, 0},    {7, seek_start, true, 7},
        {20, seek_start, true, 20},  {-1, seek_start, false, 4},
        {3, seek_current, true, 7},  {-4, seek_current, true, 0},
        {-5, seek_current, false, 4}, {-1, seek_end, true, 9},
        {0, seek_end, true, 10},     {-11, seek_end, false, 4},
        {INT64_MAX, seek_end, false, 4}, {0, 3, false, 4},
        {0, -1, false, 4},
    };
    for (const seek_case& c : cases) {
        mem_stream s;
        s.open();
        ASSERT_EQ(s.write("0123456789", 0, 10), 10);
        ASSERT_TRUE(s.seek(4, seek_start));
        EXPECT_EQ(s.seek(c.offset, c.whence), c.result) << c.offset << " from " << c.whence;
        EXPECT_EQ(s.position.value, c.position) << c.offset << " from " << c.whence;
    }
    // A stream that was never opened refuses every seek.
    mem_stream closed;
    EXPECT_FALSE(closed.seek(0, seek_start));
}

TEST(MemStream, WritesAndReads) {
    // Each case: where to write what into "0123456789" opened as stated, and what follows.
    struct write_case {
        const char* how;
        bool borrowed;
        std::int64_t at;
        std::string data;
        std::int64_t written;
        std::int64_t size;
        std::string contents;
    };
    // An owned stream grows to take the whole write, and a gap past the end is filled with zero
    // bytes (10 to 12). A borrowed buffer keeps its 10 bytes: a write over the end is cut to 2
    // bytes, and one past the end writes nothing.
    const write_case cases[] = {
        {"inside", false, 2, "ab", 2, 10, "01ab456789"},
        {"over the end", false, 8, "abcd", 4, 12, "01234567abcd"},
        {"at the end", false, 10, "ab", 2, 12, "0123456789ab"},
        {"past the end: zeros between", false, 12, "ab", 2, 14,
         std::string("0123456789\0\0ab", 14)},
        {"borrowed inside", true, 2, "ab", 2, 10, "01ab456789"},
        {"borrowed over the end", true, 8, "abcd", 2, 10, "01234567ab"},
        {"borrowed past the end", true, 12, "ab", 0, 10, "0123456789"},
    };
    for (const write_case& c : cases) {
        std::string caller = "0123456789";
        mem_stream s;
        if (c.borrowed) {
            s.open_buffer(std::span<char>(caller), 0, 10);
        } else {
            s.open();
            ASSERT_EQ(s.write(caller, 0, 10), 10);
        }
        ASSERT_TRUE(s.seek(c.at, seek_start));
        EXPECT_EQ(s.write(c.data, 0, static_cast<std::int64_t>(c.data.size())), c.written)
            << c.how;
        EXPECT_EQ(s.size.value, c.size) << c.how;
        EXPECT_EQ(s.position.value, c.at + c.written) << c.how;
        EXPECT_EQ(contents_of(s), c.contents) << c.how;
        ASSERT_TRUE(s.seek(0, seek_start));
        EXPECT_EQ(s.read_rest(), c.contents) << c.how;
        // Writes through a borrowed stream land directly in the caller's string.
        if (c.borrowed) {
            EXPECT_EQ(caller, c.contents) << c.how;
        }
    }
}

// Size is the furthest byte written, not the position, so overwriting the first 4 bytes leaves it
// at 10.
TEST(MemStream, RewritingKeepsTheSize) {
    mem_stream s;
    s.open();
    EXPECT_EQ(s.write("0123456789", 0, 10), 10);
    EXPECT_EQ(s.size.value, 10);
    EXPECT_EQ(s.position.value, 10);
    ASSERT_TRUE(s.seek(0, seek_start));
    EXPECT_EQ(s.write("abcd", 0, 4), 4);
    EXPECT_EQ(s.size.value, 10);
    EXPECT_EQ(s.position.value, 4);
}

TEST(MemStream, ReadsStayInsideBothBuffers) {
    mem_stream s;
    s.open_size(4);
    ASSERT_EQ(s.write("abcdefgh", 0, 8), 8);
    // open_size(4) and then an 8-byte write leave spare capacity, so reads must stop at size and
    // never reach the spare room.
    EXPECT_GT(s.length(), s.size.value);  // room beyond the data
    struct read_case {
        std::int64_t at;
        std::size_t offset;  // into a 6-byte buffer
        std::int64_t count;
        std::int64_t got;
        std::string bytes;  // the buffer afterwards
    };
    // The count is cut to the bytes left in the stream and to the room behind the offset. At 4
    // only 4 of the 8 bytes remain. From offset 4 in a 6-byte buffer only 2 fit. An offset of 6 or
    // more, or a negative count, reads nothing and leaves the position unchanged.
    const read_case cases[] = {
        {0, 0, 6, 6, "abcdef"},
        {4, 0, 6, 4, "efgh.."},
        {6, 1, 6, 2, ".gh..."},
        {8, 0, 6, 0, "......"},
        {20, 0, 6, 0, "......"},
        {0, 4, 6, 2, "....ab"},  // only what fits behind the offset
        {0, 6, 6, 0, "......"},
        {0, 9, 6, 0, "......"},
        {0, 0, -2, 0, "......"},
    };
    for (const read_case& c : cases) {
        std::string buffer = "......";
        ASSERT_TRUE(s.seek(c.at, seek_start));
        EXPECT_EQ(s.read(std::span<char>(buffer), c.offset, c.count), c.got) << c.at;
        EXPECT_EQ(s.position.value, c.at + c.got) << c.at;
        EXPECT_EQ(buffer, c.bytes) << c.at << " " << c.offset;
    }
}

TEST(MemStream, OpenSizeBytesReadAsZeros) {
    mem_stream s;
    s.open_size(3);
    EXPECT_EQ(s.read_rest(), std::string(3, '\0'));
    // From the 3-byte end, +5 seeks to 8. Writing there makes 9 bytes, with zeros between the
    // first 3 and the 'x'.
    ASSERT_TRUE(s.seek(5, seek_end));
    ASSERT_EQ(s.write("x", 0, 1), 1);
    ASSERT_TRUE(s.seek(0, seek_start));
    EXPECT_EQ(s.read_rest(), std::string("\0\0\0\0\0\0\0\0x", 9));
}

TEST(MemStream, OwnedBlockGrowsFromItsOffset) {
    mem_stream s;
    // The stream takes "abc" at offset 2 of the vector. Contents start at that offset, and
    // appending continues right after it.
    s.open_buffer(std::vector<char>{'z', 'z', 'a', 'b', 'c', 'z'}, 2, 3);
    ASSERT_TRUE(s.seek(0, seek_end));
    ASSERT_EQ(s.write("defgh", 0, 5), 5);
    EXPECT_EQ(contents_of(s), "abcdefgh");
}

// The bytes handed over are those up to size, whatever buffer held them; the stream is left
// open and empty, owning nothing.
TEST(MemStream, TakeBufferHandsOverTheBytesUpToSize) {
    std::vector<char> caller{'x', 'a', 'b', 'c', 'x'};
    struct take_case {
        const char* how;
        std::function<void(mem_stream&)> open;
        std::string taken;
    };
    // An owned block at offset 1 hands over only its 2 bytes, not the z bytes around them. A write
    // at position 2 of an empty stream hands over the zero gap as well.
    const take_case cases[] = {
        {"grown", [](mem_stream& s) { s.open(); s.write("abc", 0, 3); }, "abc"},
        {"never written", [](mem_stream& s) { s.open(); }, ""},
        {"owned block at an offset",
         [](mem_stream& s) { s.open_buffer(std::vector<char>{'z', 'a', 'b', 'z'}, 1, 2); }, "ab"},
        {"borrowed", [&](mem_stream& s) { s.open_buffer(caller, 1, 3); }, "abc"},
        {"written past the end",
         [](mem_stream& s) { s.open(); s.seek(2, seek_start); s.write("c", 0, 1); },
         std::string("\0\0c", 3)},
    };
    for (const take_case& c : cases) {
        mem_stream s;
        c.open(s);
        const std::vector<char> block = s.take_buffer();
        EXPECT_EQ(std::string(block.begin(), block.end()), c.taken) << c.how;
        EXPECT_TRUE(s.opened.value) << c.how;
        EXPECT_EQ(s.size.value, 0) << c.how;
        EXPECT_EQ(s.position.value, 0) << c.how;
        EXPECT_EQ(s.length(), 0) << c.how;
        EXPECT_FALSE(s.owns()) << c.how;
        EXPECT_TRUE(s.contents().empty()) << c.how;
    }
    // Taking from a borrowed stream copies the bytes out and leaves the caller's vector as it was.
    EXPECT_EQ(std::string(caller.begin(), caller.end()), "xabcx");  // the caller's is untouched
}

// One million bytes in 100-byte writes. Doubling from 1024 reaches that size in about ten steps,
// so fewer than 40 capacity changes shows geometric growth.
TEST(MemStream, GrowthIsGeometric) {
    mem_stream s;
    s.open();
    const std::string chunk(100, 'x');
    std::int64_t grew = 0;
    std::int64_t length = s.length();
    for (int i = 0; i < 10000; ++i) {
        ASSERT_EQ(s.write(chunk, 0, 100), 100);
        if (s.length() != length) ++grew;
        length = s.length();
    }
    EXPECT_EQ(s.size.value, 1'000'000);
    // 1024 bytes at a time would grow about a thousand times.
    EXPECT_LT(grew, 40);
}

// Large streams stay whole and contiguous: written in pieces past the size at which the buffer
// moves into pages of its own, read back, handed to another stream and taken out again
// without a copy, grown again from an offset.
TEST(MemStream, LargeContentsStayWholeAndMoveWithoutACopy) {
    // The size is chosen to pass the mapped-pages threshold three times over, and the 12345 makes
    // the last 64 KiB write a short one.
    const std::string data = test::varied_bytes(3 * byte_block::mapped_from + 12345);
    mem_stream s;
    s.open();
    for (std::size_t at = 0; at < data.size(); at += 65536) {
        const auto n = static_cast<std::int64_t>(std::min<std::size_t>(65536, data.size() - at));
        ASSERT_EQ(s.write(std::span<const char>(data.data() + at, static_cast<std::size_t>(n)), 0, n), n);
    }
    ASSERT_EQ(contents_of(s), data);
    ASSERT_TRUE(s.seek(7, seek_start));
    EXPECT_EQ(s.read_rest(), data.substr(7));

    const char* where = s.contents().data();
    // take_block hands over the same storage: its data pointer is the one the stream exposed, so
    // no copy was made.
    byte_block taken = s.take_block();
    EXPECT_EQ(taken.data(), where);
    EXPECT_EQ(taken.size(), data.size());
    mem_stream other;
    // Opened at offset 5 with a count of the full length, the stream holds only the data.size() -
    // 5 bytes that lie after the offset.
    other.open_buffer(std::move(taken), 5, static_cast<std::int64_t>(data.size()));
    EXPECT_EQ(other.contents().data(), where + 5);
    EXPECT_EQ(contents_of(other), data.substr(5));
    // Growing from the offset moves the bytes to the front of the same block.
    ASSERT_TRUE(other.seek(0, seek_end));
    ASSERT_EQ(other.write("tail", 0, 4), 4);
    EXPECT_EQ(contents_of(other), data.substr(5) + "tail");
    // take_buffer returns a vector holding the bytes, including the appended "tail", and leaves
    // the stream empty.
    const std::vector<char> copy = other.take_buffer();
    EXPECT_EQ(std::string(copy.begin(), copy.end()), data.substr(5) + "tail");
    EXPECT_TRUE(other.contents().empty());
}

// The resident memory of this process: the peak since it was last reset, and the current one.
long status_kib(const char* field) {
    // Lines read like "VmRSS:  1234 kB". stol skips the spaces and stops at " kB". A field that is
    // missing gives -1.
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    return -1;
}

// Filling a stream in 64 KiB writes never holds its bytes twice: at most half as much again
// is resident at the peak (a buffer copied as it grows peaks at more than twice). In a child,
// whose peak starts from what it holds.
TEST(MemStream, FillingIsNeverHeldTwice) {
    // 192 MiB. At most 1.5 times this, 288 MiB, may be added to the peak.
    constexpr std::int64_t filled = 192 << 20;
    const test::child_result r = test::run_in_child([&] {
        const std::vector<char> piece(65536, 'k');
        {
            // Resets the peak to the current resident size.
            const int fd = ::open("/proc/self/clear_refs", O_WRONLY);
            // Return codes 2 and 3 set setup failures apart from 1, which means the memory check
            // failed.
            if (fd < 0 || ::write(fd, "5", 1) != 1) return 2;
            ::close(fd);
        }
        const long before = status_kib("VmRSS");
        mem_stream s;
        s.open();
        for (std::int64_t done = 0; done < filled; done += 65536)
            if (s.write(piece, 0, 65536) != 65536) return 3;
        // VmHWM is the peak resident size in KiB. Subtracting the resident size at the start
        // leaves only what filling the stream added.
        const long rise = status_kib("VmHWM") - before;
        return rise * 1024 <= filled * 3 / 2 ? 0 : 1;
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.code, 0) << "1: the peak passed 1.5 times the bytes held";
}

}  // namespace
}  // namespace osb
