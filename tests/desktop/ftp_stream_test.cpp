// The FTP stream on a real FTP server (pyftpdlib on loopback): each open mode's round trip
// checked on the server's disk, and the failures that leave a stream closed or a close false.
#include "desktop/ftp_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/log_recorder.h"
#include "tests/common/varied_bytes.h"
#include "tests/desktop/ftp_server.h"

namespace {

namespace fs = std::filesystem;

std::int64_t write_text(osb::stream& s, const std::string& text) {
    return s.write(std::span<const char>(text.data(), text.size()), 0,
                   static_cast<std::int64_t>(text.size()));
}

using osb::test::varied_bytes;

TEST(FtpStream, EachModeRoundTripsThroughTheServer) {
    osb::test::ftp_server server;
    ASSERT_NE(server.port(), 0);
    // 3 * 1024 * 1024 + 17 gives 3145745 bytes, a transfer of several megabytes that is not a
    // round size; one case of each mode uses it, so long files are checked as well as short texts.
    const std::string big = varied_bytes(3 * 1024 * 1024 + 17);
    struct round_trip {
        int mode;
        std::string before;  // on the server first; "-" for no file
        std::int64_t seek_to;
        std::string written;
        std::string read_back;  // what open gave
        std::string after;      // on the server after close
    };
    // Worked cases: update on "0123456789" at 2 with "XY" overwrites bytes 2 and 3, giving
    // "01XY456789", and update on "0123" at 4 with "4567" writes past the end, giving "01234567".
    // Write on "older and longer" leaves only "short", so the old file is replaced rather than
    // overwritten in place. Append reads back "", yet the server ends with old and new bytes
    // joined.
    const round_trip cases[] = {
        {osb::ftp_stream_write, "-", 0, "new bytes", "", "new bytes"},
        {osb::ftp_stream_write, "older and longer", 0, "short", "", "short"},
        {osb::ftp_stream_write, "-", 0, big, "", big},
        {osb::ftp_stream_append, "abc", 0, "def", "", "abcdef"},
        {osb::ftp_stream_append, "-", 0, "first", "", "first"},
        {osb::ftp_stream_append, big, 0, "tail", "", big + "tail"},
        {osb::ftp_stream_read, std::string("\0jpeg\0", 6), 0, "", std::string("\0jpeg\0", 6),
         std::string("\0jpeg\0", 6)},
        {osb::ftp_stream_read, "", 0, "", "", ""},
        {osb::ftp_stream_read, big, 0, "", big, big},
        {osb::ftp_stream_update, "0123456789", 2, "XY", "0123456789", "01XY456789"},
        {osb::ftp_stream_update, "0123", 4, "4567", "0123", "01234567"},
        {osb::ftp_stream_update, big, 5, "Z", big, big.substr(0, 5) + "Z" + big.substr(6)},
    };
    // n gives each case a file name of its own, so no case ever finds an earlier case's file on
    // the server.
    int n = 0;
    for (const round_trip& c : cases) {
        const std::string file = "Round trip " + std::to_string(n++) + ".bin";
        SCOPED_TRACE(file + " mode " + std::to_string(c.mode));
        // "-" marks the absence of a file because an empty before is a case of its own: reading an
        // empty file.
        if (c.before != "-") server.put(file, c.before);
        osb::ftp_stream s;
        ASSERT_TRUE(s.open("ftp://" + server.server() + "/" + file, server.user(),
                           server.password(), c.mode));
        EXPECT_TRUE(s.opened.value);
        EXPECT_TRUE(s.seekable.value);
        EXPECT_EQ(s.writable.value, c.mode != osb::ftp_stream_read);
        EXPECT_EQ(s.position.value, 0);
        // size is the length of what open fetched, so it is zero for write and append even when
        // the server already holds a file, as in the big append case.
        EXPECT_EQ(s.size.value, static_cast<std::int64_t>(c.read_back.size()));
        EXPECT_TRUE(s.read_rest() == c.read_back);
        // read_rest has moved the position to the end, so this seek is what puts the write at
        // seek_to.
        ASSERT_TRUE(s.seek(c.seek_to, osb::seek_start));
        EXPECT_EQ(write_text(s, c.written), static_cast<std::int64_t>(c.written.size()));
        // The close is where the server's copy changes; the check after it compares that copy with
        // after.
        EXPECT_TRUE(s.close());
        EXPECT_FALSE(s.opened.value);
        EXPECT_TRUE(server.read(file) == c.after) << server.read(file).size();
        // After a read-mode close, the command log holds neither STOR nor APPE for this name, so
        // closing a stream opened for reading uploads nothing.
        if (c.mode == osb::ftp_stream_read) {  // nothing was stored
            EXPECT_EQ(server.log().find("STOR " + file), std::string::npos);
            EXPECT_EQ(server.log().find("APPE " + file), std::string::npos);
        }
        // A second close sends nothing again: an append is not repeated.
        EXPECT_FALSE(s.close());
        // The file still equals after, so the second close did not repeat the upload: "abcdef" did
        // not become "abcdefdef".
        EXPECT_TRUE(server.read(file) == c.after);
    }
}

TEST(FtpStream, NamesWithBlanksAndNoSchemeReachTheirFile) {
    osb::test::ftp_server server;
    ASSERT_NE(server.port(), 0);
    fs::create_directory(server.disk("Summer 2012"));
    osb::ftp_stream out;
    ASSERT_TRUE(out.open(server.server() + "/Summer 2012/IMG 0001 #1.JPG", server.user(),
                         server.password(), osb::ftp_stream_write));
    // name keeps the text exactly as it was given, without a scheme added.
    EXPECT_EQ(out.name.value, server.server() + "/Summer 2012/IMG 0001 #1.JPG");
    write_text(out, "jpeg");
    ASSERT_TRUE(out.close());
    // The file lands under its full literal name, so nothing after the blank or the '#' was cut
    // off.
    EXPECT_EQ(server.read("Summer 2012/IMG 0001 #1.JPG"), "jpeg");
    osb::ftp_stream in;
    // Opening again with the scheme reaches the same file.
    ASSERT_TRUE(in.open("ftp://" + server.server() + "/Summer 2012/IMG 0001 #1.JPG",
                        server.user(), server.password(), osb::ftp_stream_read));
    EXPECT_EQ(in.read_rest(), "jpeg");
}

// A fetch that fails leaves the stream closed; an upload the server refuses makes close false
// and leaves the server's file as it was.
TEST(FtpStream, FailuresLeaveTheStreamClosedOrTheCloseFalse) {
    osb::test::ftp_server server;
    // The second server is started without write permission; it holds keep.jpg while the first
    // holds there.jpg.
    osb::test::ftp_server read_only(false);
    ASSERT_NE(server.port(), 0);
    ASSERT_NE(read_only.port(), 0);
    read_only.put("keep.jpg", "keep");
    server.put("there.jpg", "there");
    // Collects what is logged during the test; at the end it must hold neither the right nor the
    // wrong password.
    osb::recording_log log;

    struct failed_open {
        std::string url, password;
        int mode;
    };
    const std::string s = "ftp://" + server.server();
    // Each case must fail at open: a missing file read or updated (both fetch at open), a wrong
    // password, modes 4 and -1, and a URL that carries CR LF and a DELE command.
    const failed_open opens[] = {
        {s + "/missing.jpg", server.password(), osb::ftp_stream_read},
        {s + "/missing.jpg", server.password(), osb::ftp_stream_update},
        {s + "/there.jpg", "wrong-password", osb::ftp_stream_read},
        {s + "/there.jpg", server.password(), 4},
        {s + "/there.jpg", server.password(), -1},
        {s + "/there.jpg\r\nDELE there.jpg", server.password(), osb::ftp_stream_read},
    };
    for (const failed_open& c : opens) {
        SCOPED_TRACE(c.url + " mode " + std::to_string(c.mode));
        osb::ftp_stream stream;
        EXPECT_FALSE(stream.open(c.url, server.user(), c.password, c.mode));
        EXPECT_FALSE(stream.opened.value);
        EXPECT_FALSE(stream.writable.value);
        // A stream that never opened also reports false on close.
        EXPECT_FALSE(stream.close());
    }
    // there.jpg still reads "there", so the DELE carried in the URL was never run.
    EXPECT_EQ(server.read("there.jpg"), "there");

    const std::string r = "ftp://" + read_only.server();
    // Every writing mode is tried against the read-only server, on a file that exists and on one
    // that does not.
    for (int mode : {osb::ftp_stream_write, osb::ftp_stream_append, osb::ftp_stream_update}) {
        SCOPED_TRACE(mode);
        for (const std::string& name : {std::string("keep.jpg"), std::string("new.jpg")}) {
            osb::ftp_stream stream;
            if (!stream.open(r + "/" + name, read_only.user(), read_only.password(), mode)) {
                // Write and append must open even here; their refusal has to show at close.
                EXPECT_EQ(mode, osb::ftp_stream_update);  // only a fetch can fail
                continue;
            }
            write_text(stream, "changed");
            EXPECT_FALSE(stream.close());
        }
        // After each mode keep.jpg is unchanged and new.jpg was never created.
        EXPECT_EQ(read_only.read("keep.jpg"), "keep");
        EXPECT_FALSE(fs::exists(read_only.disk("new.jpg")));
    }
    // A wrong password on a write shows at close.
    osb::ftp_stream wrong;
    ASSERT_TRUE(wrong.open(s + "/new.jpg", server.user(), "wrong-password",
                           osb::ftp_stream_write));
    write_text(wrong, "x");
    EXPECT_FALSE(wrong.close());
    EXPECT_FALSE(fs::exists(server.disk("new.jpg")));
    // Neither password may appear in anything logged during the failures.
    EXPECT_EQ(log.text().find(server.password()), std::string::npos);
    EXPECT_EQ(log.text().find("wrong-password"), std::string::npos);
}

// Counts how often a flag's changed signal fires; osb::funct binds it to this object's member.
struct change_counter {
    int changed = 0;
    void on_changed() { ++changed; }
};

// Observers of opened see each open and close once, and of writable each write open and close.
TEST(FtpStream, FlagsChangeOncePerOpenAndClose) {
    osb::test::ftp_server server;
    ASSERT_NE(server.port(), 0);
    server.put("a.txt", "a");
    const std::string s = "ftp://" + server.server();
    osb::ftp_stream stream;
    change_counter opened, writable;
    stream.opened.changed.connect(osb::funct(&opened, &change_counter::on_changed));
    stream.writable.changed.connect(osb::funct(&writable, &change_counter::on_changed));
    ASSERT_TRUE(stream.open(s + "/a.txt", server.user(), server.password(),
                            osb::ftp_stream_read));
    EXPECT_EQ(opened.changed, 1);
    EXPECT_FALSE(stream.writable.value);
    ASSERT_TRUE(stream.close());
    EXPECT_EQ(opened.changed, 2);
    // The counter is reset, so the checks below count only the write open and its close.
    writable.changed = 0;
    ASSERT_TRUE(stream.open(s + "/b.txt", server.user(), server.password(),
                            osb::ftp_stream_write));
    EXPECT_EQ(opened.changed, 3);
    EXPECT_EQ(writable.changed, 1);
    ASSERT_TRUE(stream.close());
    EXPECT_EQ(opened.changed, 4);
    EXPECT_EQ(writable.changed, 2);
    // A failed open fires no change: opened stays at 4.
    EXPECT_FALSE(stream.open(s + "/missing.txt", server.user(), server.password(),
                             osb::ftp_stream_read));
    EXPECT_EQ(opened.changed, 4);
}

// Reopening a stream starts from what the new open says, not from what the old one left.
TEST(FtpStream, ReopeningStartsAfresh) {
    osb::test::ftp_server server;
    ASSERT_NE(server.port(), 0);
    server.put("a.txt", "a long first file");
    const std::string s = "ftp://" + server.server();
    osb::ftp_stream stream;
    ASSERT_TRUE(stream.open(s + "/a.txt", server.user(), server.password(),
                            osb::ftp_stream_read));
    // The read stream is opened again without a close; its size must not carry over the 17 bytes
    // of "a long first file".
    ASSERT_TRUE(stream.open(s + "/b.txt", server.user(), server.password(),
                            osb::ftp_stream_write));
    EXPECT_EQ(stream.size.value, 0);
    write_text(stream, "b");
    ASSERT_TRUE(stream.close());
    EXPECT_EQ(server.read("b.txt"), "b");
    // a.txt is unchanged, so the second open wrote nothing back to the first file.
    EXPECT_EQ(server.read("a.txt"), "a long first file");
}

}  // namespace
