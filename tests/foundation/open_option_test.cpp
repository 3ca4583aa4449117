// Open options, their lists, and copying one stream into another.
#include "foundation/open_option.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/fs_stream.h"
#include "foundation/mem_stream.h"
#include "tests/foundation/folder_fixture.h"

namespace osb {
namespace {

TEST(OpenOption, SetMakesALocation) {
    struct set_case {
        const char* given;
        const char* url;
    };
    const set_case cases[] = {
        {"/p/a.jpg", "file:///p/a.jpg"},
        {"ftp://h/d", "ftp://h/d"},
        {"file:///p", "file:///p"},
        {"", "file://"},
    };
    for (const set_case& c : cases) {
        open_option o;
        o.set(c.given, "u", "pw");
        EXPECT_EQ(o.url, c.url) << c.given;
        EXPECT_EQ(o.user, "u");
        EXPECT_EQ(o.password, "pw");
        EXPECT_EQ(o.credentials(), std::string("u:pw@") + c.url);
    }
}

TEST(OpenOption, CopyKeepsTextsCloneNormalises) {
    open_option o("/p", "u", "pw");
    o.url = "plain";  // set directly, not through set
    const open_option copy = o;
    EXPECT_EQ(copy.url, "plain");
    const auto clone = o.clone();
    EXPECT_EQ(clone->url, "file://plain");
    EXPECT_EQ(clone->user, "u");
    EXPECT_EQ(clone->password, "pw");
}

TEST(OpenOption, Equality) {
    const open_option a("/a", "u", "p");
    EXPECT_EQ(a, open_option("file:///a", "u", "p"));
    EXPECT_NE(a, open_option("/a", "v", "p"));
    EXPECT_NE(a, open_option("/a", "u", "q"));
    EXPECT_NE(a, open_option("/b", "u", "p"));
}

TEST(OpenOptions, ListOperations) {
    const std::string_view texts[] = {"/p/a.jpg", "ftp://h/d/f", "http://h/x?y"};
    open_options list;
    // Each text is turned into an option with empty credentials and its URL made as set makes it.
    open_options_from_strings(texts, list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], open_option("file:///p/a.jpg", "", ""));
    EXPECT_EQ(list[1], open_option("ftp://h/d/f", "", ""));

    std::vector<std::string> paths = {"kept"};
    paths_from_open_options(list, paths);
    EXPECT_EQ(paths, (std::vector<std::string>{"kept", "/p/a.jpg", "h/d/f", "/x"}));

    open_options to = {open_option("/z", "", "")};
    append_open_options(list, to);
    ASSERT_EQ(to.size(), 4u);
    EXPECT_EQ(to[3], list[2]);
    // Appending a list onto itself is expected to go from 4 to 8 entries, so the source's four
    // entries are copied exactly once.
    append_open_options(to, to);
    EXPECT_EQ(to.size(), 8u);

    // Membership uses option equality. The plain path matches the stored file URL, a differing
    // user does not match, and an empty list holds nothing.
    EXPECT_TRUE(open_options_contain(list, open_option("/p/a.jpg", "", "")));
    EXPECT_FALSE(open_options_contain(list, open_option("/p/a.jpg", "u", "")));
    EXPECT_FALSE(open_options_contain({}, open_option("/p/a.jpg", "", "")));
}

TEST(OpenOptions, Difference) {
    const auto o = [](const char* path) { return open_option(path, "", ""); };
    struct difference_case {
        open_options old_list, new_list, added, removed;
    };
    // added holds what is in the new list but not the old one, removed holds the reverse, and
    // order does not matter. In the last case the second old "/a" is not reported as removed,
    // because an equal "/a" is still in the new list.
    const difference_case cases[] = {
        {{o("/a"), o("/b")}, {o("/b"), o("/c")}, {o("/c")}, {o("/a")}},
        {{}, {o("/a")}, {o("/a")}, {}},
        {{o("/a")}, {}, {}, {o("/a")}},
        {{o("/a"), o("/b")}, {o("/b"), o("/a")}, {}, {}},
        // Duplicates: one old element takes out one new one.
        {{o("/a")}, {o("/a"), o("/a")}, {o("/a")}, {}},
        {{o("/a"), o("/a"), o("/b")}, {o("/a")}, {}, {o("/b")}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const difference_case& c = cases[i];
        open_options added, removed;
        open_options_difference(c.old_list, c.new_list, added, removed);
        // The case index goes into the message so a failing row can be found.
        EXPECT_EQ(added, c.added) << "case " << i;
        EXPECT_EQ(removed, c.removed) << "case " << i;
    }
}

// A memory stream that counts the reads and writes made on it.
struct counting_stream : mem_stream {
    // These counters let the test see how many blocks copy_stream read and wrote.
    int reads = 0;
    int writes = 0;
    std::int64_t read(std::span<char> buffer, std::size_t offset, std::int64_t count) override {
        ++reads;
        return mem_stream::read(buffer, offset, count);
    }
    std::int64_t write(std::span<const char> buffer, std::size_t offset,
                       std::int64_t count) override {
        ++writes;
        return mem_stream::write(buffer, offset, count);
    }
};

// Byte i is i*7+3 cut to a char, giving 3, 10, 17 and so on. Because 7 is odd, no value repeats
// within 256 bytes, so a misplaced or dropped block changes the result.
std::string pattern(std::size_t n) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    return bytes;
}

// The expected reads are the source size divided by the block, rounded up: 100 bytes in blocks of
// 8 take 13 reads, and 9 bytes take 2. No extra read is made to find the end, so an empty source
// takes 0 reads. A block of 0 copies like a block of 1. A target that is not writable is refused
// before any read.
TEST(CopyStream, Table) {
    struct copy_case {
        const char* how;
        std::size_t source_size;
        std::int64_t block;
        bool target_writable;
        bool result;
        int reads;  // equals the writes when the copy succeeds
    };
    const copy_case cases[] = {
        {"empty", 0, 4, true, true, 0},
        {"one byte", 1, 4, true, true, 1},
        {"two bytes", 2, 4, true, true, 1},
        {"exactly one block", 8, 8, true, true, 1},
        {"one byte over a block", 9, 8, true, true, 2},
        {"many blocks", 100, 8, true, true, 13},
        {"block of one", 5, 1, true, true, 5},
        {"block below one", 5, 0, true, true, 5},
        {"target not writable", 10, 4, false, false, 0},
    };
    for (const copy_case& c : cases) {
        const std::string data = pattern(c.source_size);
        counting_stream source;
        source.open();
        // The source is filled through mem_stream::write so that the fill is not counted. It
        // leaves the source positioned at its end.
        ASSERT_EQ(source.mem_stream::write(data, 0, static_cast<std::int64_t>(data.size())),
                  static_cast<std::int64_t>(data.size()));
        counting_stream target;
        target.open();
        target.writable.set(c.target_writable);
        EXPECT_EQ(copy_stream(source, target, c.block), c.result) << c.how;
        EXPECT_EQ(source.reads, c.reads) << c.how;
        if (c.result) {
            // On success each block read is written once.
            EXPECT_EQ(target.writes, c.reads) << c.how;
            const auto copied = target.contents();
            EXPECT_EQ(std::string(copied.begin(), copied.end()), data) << c.how;
        } else {
            // A refused copy leaves the target empty.
            EXPECT_EQ(target.size.value, 0) << c.how;
        }
    }
}

TEST(CopyStream, RefusesAClosedSourceAndStopsAtAShortWrite) {
    mem_stream closed_source;
    mem_stream target;
    target.open();
    // The source was never opened, so the copy is refused.
    EXPECT_FALSE(copy_stream(closed_source, target));

    // The whole source is copied from its start, wherever its position was.
    mem_stream source;
    source.open();
    ASSERT_EQ(source.write("0123456789", 0, 10), 10);
    std::string small(4, '.');
    mem_stream bounded;
    bounded.open_buffer(std::span<char>(small), 0, 4);
    // With blocks of 3, the first block "012" fits in the 4-byte buffer. Only "3" of the second
    // block fits, so the write falls short and the copy returns false with the buffer holding
    // "0123".
    EXPECT_FALSE(copy_stream(source, bounded, 3));
    EXPECT_EQ(small, "0123");
}

TEST(CopyStream, FileToFile) {
    test::temp_folder dir;
    const std::string data = pattern(300'000);
    const std::string from = dir.file("from.bin", data);
    fs_stream source;
    ASSERT_TRUE(source.open(from, fs_read));
    // The source stands at byte 5, yet the target is expected to receive all 300000 bytes.
    ASSERT_TRUE(source.seek(5, seek_start));
    fs_stream target;
    ASSERT_TRUE(target.open(dir / "to.bin", fs_write));
    EXPECT_TRUE(copy_stream(source, target, 65536));
    // The target is closed before its file is read back.
    EXPECT_TRUE(target.close());
    EXPECT_EQ(test::read_text(dir / "to.bin"), data);
    // A reading file stream is no target.
    fs_stream reader;
    ASSERT_TRUE(reader.open(from, fs_read));
    // A stream opened with fs_read is refused as a target.
    EXPECT_FALSE(copy_stream(source, reader));
}

// A file stream of a derived kind, which copy_stream copies through read and write: the
// outcome the kernel copy between plain file streams has to match.
struct derived_fs_stream : fs_stream {};

enum class side { file, memory };

struct file_copy_case {
    const char* how;
    side source_side;
    std::string source_bytes;
    std::int64_t source_position;  // where the source stands before the copy
    side target_side;
    int target_mode;               // for a file target
    std::string target_bytes;      // the target file's bytes before it is opened
    std::int64_t target_position;  // where the target stands before the copy
    std::string copied;            // the target's bytes after the copy
    std::int64_t target_after;     // the target's position after the copy
};

// The -1 defaults mark fields that were never filled in. The defaulted == lets a plain run and a
// derived run be compared field by field.
struct file_copy_outcome {
    bool result = false;
    std::int64_t source_position = -1;
    std::int64_t target_position = -1;
    std::int64_t target_size = -1;
    std::string bytes;  // the target's bytes after the copy and one more write of "Z"

    bool operator==(const file_copy_outcome&) const = default;
};

// Runs one case: it builds the source and the target as files or memory, seeks both, copies in
// blocks of 7, records the positions and the target size, and then writes "Z" to show where the
// next write lands. When derived is set, the file streams are derived_fs_stream, so the copy takes
// the read-and-write path.
file_copy_outcome copy_once(const file_copy_case& c, bool derived, const test::temp_folder& dir) {
    const auto file_stream = [derived]() -> std::unique_ptr<fs_stream> {
        if (derived) return std::make_unique<derived_fs_stream>();
        return std::make_unique<fs_stream>();
    };
    // The tag keeps the files of the plain and derived runs apart within one temporary folder.
    const std::string tag = derived ? "derived" : "plain";
    std::unique_ptr<stream> source;
    if (c.source_side == side::file) {
        auto file = file_stream();
        EXPECT_TRUE(file->open(dir.file("from-" + tag, c.source_bytes), fs_read));
        source = std::move(file);
    } else {
        auto memory = std::make_unique<mem_stream>();
        memory->open();
        memory->write(c.source_bytes, 0, static_cast<std::int64_t>(c.source_bytes.size()));
        source = std::move(memory);
    }
    EXPECT_TRUE(source->seek(c.source_position, seek_start));

    // The target file is made even for a memory target, which then takes target_bytes through its
    // own write.
    const std::string to = dir.file("to-" + tag, c.target_bytes);
    std::unique_ptr<stream> target;
    if (c.target_side == side::file) {
        auto file = file_stream();
        EXPECT_TRUE(file->open(to, c.target_mode));
        target = std::move(file);
    } else {
        auto memory = std::make_unique<mem_stream>();
        memory->open();
        memory->write(c.target_bytes, 0, static_cast<std::int64_t>(c.target_bytes.size()));
        target = std::move(memory);
    }
    EXPECT_TRUE(target->seek(c.target_position, seek_start));

    file_copy_outcome out;
    // 300000 is not a multiple of 7, so the last block is short.
    out.result = copy_stream(*source, *target, 7);
    out.source_position = source->position.value;
    out.target_position = target->position.value;
    out.target_size = target->size.value;
    // The next write lands where the target's position says.
    EXPECT_EQ(target->write("Z", 0, 1), 1);
    if (c.target_side == side::file) {
        EXPECT_TRUE(target->close());
        out.bytes = test::read_text(to);
    } else {
        // This cast is valid only because this branch runs for memory targets alone.
        const auto bytes = static_cast<mem_stream&>(*target).contents();
        out.bytes.assign(bytes.begin(), bytes.end());
    }
    return out;
}

// In every case the source ends at its size, even when it started at byte 1000. An fs_append
// target ends at 7 after "head"+"abc" although it was seeked to 0. An update at 3 turns
// "0123456789" into "012abc6789" and stands at 6, so the "Z" lands at 6.
TEST(CopyStream, FileStreamsEndAsReadAndWriteLeaveThem) {
    const std::string big = pattern(300'000);
    const file_copy_case cases[] = {
        {"empty source", side::file, "", 0, side::file, fs_write, "", 0, "", 0},
        {"one byte", side::file, "a", 0, side::file, fs_write, "", 0, "a", 1},
        {"many bytes", side::file, big, 0, side::file, fs_write, "", 0, big, 300'000},
        {"source positioned mid-file", side::file, big, 1'000, side::file, fs_write, "", 0, big,
         300'000},
        {"appending target", side::file, "abc", 0, side::file, fs_append, "head", 0, "headabc",
         7},
        {"updating target mid-file", side::file, "abc", 0, side::file, fs_update, "0123456789", 3,
         "012abc6789", 6},
        {"updating target past its end", side::file, "abcdef", 0, side::file, fs_update, "0123",
         2, "01abcdef", 8},
        {"memory source", side::memory, big, 5, side::file, fs_write, "", 0, big, 300'000},
        {"memory target", side::file, big, 5, side::memory, fs_write, "", 0, big, 300'000},
    };
    for (const file_copy_case& c : cases) {
        test::temp_folder dir;
        const file_copy_outcome plain = copy_once(c, false, dir);
        EXPECT_TRUE(plain.result) << c.how;
        EXPECT_EQ(plain.source_position, static_cast<std::int64_t>(c.source_bytes.size()))
            << c.how;
        EXPECT_EQ(plain.target_position, c.target_after) << c.how;
        std::string expected = c.copied;
        // When target_after equals the string's length, as in the past-the-end case at 8, replace
        // appends "Z" rather than overwriting a byte.
        expected.replace(static_cast<std::size_t>(c.target_after), 1, "Z");
        EXPECT_EQ(plain.target_size, static_cast<std::int64_t>(c.copied.size())) << c.how;
        EXPECT_TRUE(plain.bytes == expected) << c.how;
        // The derived stream must match the plain one in result, positions, size and bytes.
        EXPECT_TRUE(plain == copy_once(c, true, dir)) << c.how;
    }
}

}  // namespace
}  // namespace osb
