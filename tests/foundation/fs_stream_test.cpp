// The file stream: open modes, seeking, reading and writing, 64-bit offsets, closing.
#include "foundation/fs_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/log_recorder.h"
#include "tests/foundation/child_process.h"
#include "tests/foundation/folder_fixture.h"

namespace osb {
namespace {

using test::read_text;
using test::temp_folder;

// Records the order of the open and close events.
struct event_log {
    std::string order;
    void on_opened() { order += "opened "; }
    void on_closed() { order += "closed "; }
    void watch(fs_stream& s) {
        s.file_opened.connect(funct(this, &event_log::on_opened));
        s.file_closed.connect(funct(this, &event_log::on_closed));
    }
};

TEST(FsStream, OpenModes) {
    struct open_case {
        const char* how;
        int mode;
        bool file_exists;
        bool result;
        bool writable;
        std::int64_t size;
        const char* events;
        const char* file_after;  // the file's text after a write of "XY" and close
    };
    const open_case cases[] = {
        {"write new", fs_write, false, true, true, 0, "opened ", "XY"},
        {"write existing", fs_write, true, true, true, 0, "opened ", "XY"},
        {"append", fs_append, true, true, true, 5, "opened ", "helloXY"},
        {"append new", fs_append, false, true, true, 0, "opened ", "XY"},
        {"read", fs_read, true, true, false, 5, "opened ", "hello"},
        {"read missing", fs_read, false, false, false, 0, "opened closed ", nullptr},
        {"update", fs_update, true, true, true, 5, "opened ", "XYllo"},
        {"update missing", fs_update, false, false, false, 0, "opened closed ", nullptr},
        {"unknown mode", 4, true, false, false, 0, "opened closed ", "hello"},
        {"negative mode", -1, true, false, false, 0, "opened closed ", "hello"},
    };
    for (const open_case& c : cases) {
        temp_folder dir;
        const std::string path = dir / "file.bin";
        if (c.file_exists) dir.file("file.bin", "hello");
        fs_stream s;
        event_log events;
        events.watch(s);
        EXPECT_EQ(s.open(path, c.mode), c.result) << c.how;
        EXPECT_EQ(events.order, c.events) << c.how;
        EXPECT_EQ(s.opened.value, c.result) << c.how;
        EXPECT_EQ(s.seekable.value, c.result) << c.how;
        EXPECT_EQ(s.writable.value, c.writable) << c.how;
        EXPECT_EQ(s.name.value, path) << c.how;
        EXPECT_EQ(s.size.value, c.size) << c.how;
        EXPECT_EQ(s.position.value, 0) << c.how;
        EXPECT_EQ(s.mode(), c.mode) << c.how;
        if (c.result && c.writable) {
            EXPECT_EQ(s.write("XY", 0, 2), 2) << c.how;
        }
        EXPECT_TRUE(s.close()) << c.how;
        EXPECT_FALSE(s.opened.value) << c.how;
        if (c.file_after != nullptr) {
            EXPECT_EQ(read_text(path), c.file_after) << c.how;
        } else {
            EXPECT_FALSE(test::exists_no_follow(path)) << c.how;
        }
    }
}

// A folder is no file to stream: reading it would fail on the first read, and appending or
// updating it is refused by the system anyway. Every mode answers false and leaves it alone.
TEST(FsStream, AFolderDoesNotOpen) {
    for (const int mode : {fs_read, fs_update, fs_append, fs_write}) {
        temp_folder dir;
        dir.file("inner/kept.txt", "kept");
        const std::string folder = dir / "inner";
        fs_stream s;
        EXPECT_FALSE(s.open(folder, mode)) << mode;
        EXPECT_FALSE(s.opened.value) << mode;
        EXPECT_EQ(read_text(dir / "inner/kept.txt"), "kept") << mode;
    }
}

TEST(FsStream, Seek) {
    struct seek_case {
        std::int64_t offset;
        int whence;
        bool result;
        std::int64_t position;  // from position 40 in 100 bytes
        std::int64_t rest;      // bytes read_rest gives afterwards
    };
    const seek_case cases[] = {
        {10, seek_start, true, 10, 90},  {0, seek_start, true, 0, 100},
        {150, seek_start, true, 150, 0}, {-1, seek_start, false, 40, 60},
        {5, seek_current, true, 45, 55}, {-41, seek_current, false, 40, 60},
        {-1, seek_end, true, 99, 1},     {0, seek_end, true, 100, 0},
        {-101, seek_end, false, 40, 60}, {0, 3, false, 40, 60},
    };
    temp_folder dir;
    const std::string path = dir.file("hundred.bin", std::string(100, 'h'));
    for (const seek_case& c : cases) {
        fs_stream s;
        ASSERT_TRUE(s.open(path, fs_read));
        ASSERT_TRUE(s.seek(40, seek_start));
        EXPECT_EQ(s.seek(c.offset, c.whence), c.result) << c.offset << " from " << c.whence;
        EXPECT_EQ(s.position.value, c.position) << c.offset << " from " << c.whence;
        EXPECT_EQ(s.read_rest().size(), static_cast<std::size_t>(c.rest)) << c.offset;
    }
    fs_stream closed;
    EXPECT_FALSE(closed.seek(0, seek_start));
}

TEST(FsStream, ReadAndWriteStayInsideTheBuffer) {
    temp_folder dir;
    const std::string path = dir.file("data.bin", "abcdef");
    fs_stream s;
    ASSERT_TRUE(s.open(path, fs_update));
    std::string buffer = "....";
    EXPECT_EQ(s.read(std::span<char>(buffer), 2, 10), 2);
    EXPECT_EQ(buffer, "..ab");
    EXPECT_EQ(s.position.value, 2);
    EXPECT_EQ(s.read(std::span<char>(buffer), 4, 1), 0);
    EXPECT_EQ(s.read(std::span<char>(buffer), 0, -1), 0);
    ASSERT_TRUE(s.seek(0, seek_end));
    EXPECT_EQ(s.write(std::string_view("0123"), 1, 10), 3);
    EXPECT_EQ(s.size.value, 9);
    EXPECT_EQ(s.position.value, 9);
    EXPECT_TRUE(s.close());
    EXPECT_EQ(read_text(path), "abcdef123");
    // A closed stream moves nothing.
    EXPECT_EQ(s.read(std::span<char>(buffer), 0, 4), 0);
    EXPECT_EQ(s.write(std::string_view("xy"), 0, 2), 0);
}

TEST(FsStream, OffsetsPastFourGiB) {
    temp_folder dir;
    const std::string path = dir / "sparse.bin";
    const std::int64_t far = (std::int64_t{4} << 30) + 10;
    const std::int64_t length = (std::int64_t{5} << 30);
    {
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, length), 0);
        ASSERT_EQ(::pwrite(fd, "far", 3, far), 3);
        ::close(fd);
    }
    fs_stream s;
    ASSERT_TRUE(s.open(path, fs_update));
    EXPECT_EQ(s.size.value, length);
    ASSERT_TRUE(s.seek(far, seek_start));
    EXPECT_EQ(s.position.value, far);
    char got[3] = {};
    EXPECT_EQ(s.read(got, 0, 3), 3);
    EXPECT_EQ(std::string(got, 3), "far");
    EXPECT_EQ(s.position.value, far + 3);
    ASSERT_TRUE(s.seek(-2, seek_end));
    EXPECT_EQ(s.write("end!", 0, 4), 4);
    EXPECT_EQ(s.size.value, length + 2);
    EXPECT_EQ(s.position.value, length + 2);
    ASSERT_TRUE(s.seek(-4, seek_current));
    EXPECT_EQ(s.read_rest(), "end!");
    EXPECT_TRUE(s.close());
}

// A child whose files may hold 10 bytes: the 100 written bytes cannot all reach the file.
TEST(FsStream, CloseReportsDataThatDidNotReachTheFile) {
    temp_folder dir;
    const std::string path = dir / "limited.bin";
    const test::child_result r = test::run_in_child([&] {
        if (!test::limit_file_size(10, true)) return 10;
        fs_stream s;
        if (!s.open(path, fs_write)) return 11;
        const std::string data(100, 'x');
        s.write(data, 0, 100);
        if (s.close()) return 12;
        if (s.opened.value) return 13;
        // Closing again has no file left to lose.
        return s.close() ? 0 : 14;
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.code, 0);
}

// Only a regular file opens: a FIFO would block the open (or every read) until a writer comes,
// and a device reports no size or never ends. Each is refused in every mode, at once, with a
// line saying why; the stream stays closed. Runs in a child that an alarm ends, so a hang
// fails the test instead of stopping the run.
TEST(FsStream, WhatIsNotARegularFileIsRefused) {
    temp_folder dir;
    const std::string fifo = dir / "card.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const char* path : {fifo.c_str(), "/dev/zero", "/dev/full", "/dev/null"}) {
        for (const int mode : {fs_read, fs_update, fs_append, fs_write}) {
            SCOPED_TRACE(std::string(path) + " mode " + std::to_string(mode));
            const test::child_result r = test::run_in_child([&] {
                ::alarm(20);
                recording_log lines(log_level::warning);
                fs_stream s;
                event_log events;
                events.watch(s);
                if (s.open(path, mode)) return 1;
                if (s.opened.value || s.writable.value || s.seekable.value) return 2;
                if (events.order != "opened closed ") return 3;
                if (!lines.contains("not a regular file")) return 4;
                return 0;
            });
            EXPECT_TRUE(r.exited) << "signal " << r.signal;
            EXPECT_EQ(r.code, 0);
        }
    }
    // The FIFO's name is still there, and a regular file beside it still opens.
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    fs_stream s;
    EXPECT_TRUE(s.open(dir.file("plain.bin", "plain"), fs_read));
    EXPECT_EQ(s.size.value, 5);
}

TEST(FsStream, DestroyingAnOpenStreamClosesIt) {
    temp_folder dir;
    const std::string path = dir / "kept.bin";
    {
        fs_stream s;
        ASSERT_TRUE(s.open(path, fs_write));
        EXPECT_EQ(s.write("kept", 0, 4), 4);
    }
    EXPECT_EQ(read_text(path), "kept");
}

TEST(FsStream, ReopeningClosesTheFirstFile) {
    temp_folder dir;
    const std::string first = dir / "first.bin";
    const std::string second = dir.file("second.bin", "22");
    fs_stream s;
    event_log events;
    events.watch(s);
    ASSERT_TRUE(s.open(first, fs_write));
    ASSERT_EQ(s.write("1", 0, 1), 1);
    ASSERT_TRUE(s.open(second, fs_read));
    EXPECT_EQ(events.order, "opened closed opened ");
    EXPECT_EQ(read_text(first), "1");
    EXPECT_EQ(s.read_rest(), "22");
}

}  // namespace
}  // namespace osb
