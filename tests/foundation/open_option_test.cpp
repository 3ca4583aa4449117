// Open options, their lists, and copying one stream into another.
#include "foundation/open_option.h"

#include <gtest/gtest.h>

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
    append_open_options(to, to);
    EXPECT_EQ(to.size(), 8u);

    EXPECT_TRUE(open_options_contain(list, open_option("/p/a.jpg", "", "")));
    EXPECT_FALSE(open_options_contain(list, open_option("/p/a.jpg", "u", "")));
    EXPECT_FALSE(open_options_contain({}, open_option("/p/a.jpg", "", "")));
}

TEST(OpenOptions, Difference) {
    const auto o = [](const char* path) { return open_option(path, "", ""); };
    struct difference_case {
        open_options old_list, new_list, added, removed;
    };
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
        EXPECT_EQ(added, c.added) << "case " << i;
        EXPECT_EQ(removed, c.removed) << "case " << i;
    }
}

// A memory stream that counts the reads and writes made on it.
struct counting_stream : mem_stream {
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

std::string pattern(std::size_t n) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    return bytes;
}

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
        ASSERT_EQ(source.mem_stream::write(data, 0, static_cast<std::int64_t>(data.size())),
                  static_cast<std::int64_t>(data.size()));
        counting_stream target;
        target.open();
        target.writable.set(c.target_writable);
        EXPECT_EQ(copy_stream(source, target, c.block), c.result) << c.how;
        EXPECT_EQ(source.reads, c.reads) << c.how;
        if (c.result) {
            EXPECT_EQ(target.writes, c.reads) << c.how;
            const auto copied = target.contents();
            EXPECT_EQ(std::string(copied.begin(), copied.end()), data) << c.how;
        } else {
            EXPECT_EQ(target.size.value, 0) << c.how;
        }
    }
}

TEST(CopyStream, RefusesAClosedSourceAndStopsAtAShortWrite) {
    mem_stream closed_source;
    mem_stream target;
    target.open();
    EXPECT_FALSE(copy_stream(closed_source, target));

    // The whole source is copied from its start, wherever its position was.
    mem_stream source;
    source.open();
    ASSERT_EQ(source.write("0123456789", 0, 10), 10);
    std::string small(4, '.');
    mem_stream bounded;
    bounded.open_buffer(std::span<char>(small), 0, 4);
    EXPECT_FALSE(copy_stream(source, bounded, 3));
    EXPECT_EQ(small, "0123");
}

TEST(CopyStream, FileToFile) {
    test::temp_folder dir;
    const std::string data = pattern(300'000);
    const std::string from = dir.file("from.bin", data);
    fs_stream source;
    ASSERT_TRUE(source.open(from, fs_read));
    ASSERT_TRUE(source.seek(5, seek_start));
    fs_stream target;
    ASSERT_TRUE(target.open(dir / "to.bin", fs_write));
    EXPECT_TRUE(copy_stream(source, target, 65536));
    EXPECT_TRUE(target.close());
    EXPECT_EQ(test::read_text(dir / "to.bin"), data);
    // A reading file stream is no target.
    fs_stream reader;
    ASSERT_TRUE(reader.open(from, fs_read));
    EXPECT_FALSE(copy_stream(source, reader));
}

}  // namespace
}  // namespace osb
