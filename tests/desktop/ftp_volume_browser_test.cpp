// The FTP volume browser on a real FTP server (pyftpdlib on loopback): listings with filters,
// each command checked on the server's disk, its failures, and paths of other servers refused
// before anything is sent.
#include "desktop/ftp_volume_browser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/log_recorder.h"
#include "tests/common/loopback_stubs.h"
#include "tests/desktop/ftp_server.h"

namespace {

namespace fs = std::filesystem;

// Sorts a copy, so comparisons do not depend on the order of the server's listing.
osb::string_list sorted(osb::string_list list) {
    std::sort(list.begin(), list.end());
    return list;
}

// Keeps only the names of the records, sorted for comparison.
osb::string_list names_of(const std::vector<osb::file_info>& records) {
    osb::string_list names;
    for (const osb::file_info& r : records) names.push_back(r.name);
    return sorted(names);
}

// Each test gets a fresh writable server and a browser logged in to it.
class FtpVolumeBrowser : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(server.port(), 0);
        browser.set_server(server.server(), server.user(), server.password());
        browser.request.limits.low_speed_time = std::chrono::seconds(2);
        s = server.server();
    }
    osb::test::ftp_server server;
    osb::ftp_volume_browser browser;
    std::string s;
};

// A plain test with no fixture, so the browser has no server set.
TEST(FtpVolumeBrowserKind, IsAnFtpVolumeWithFlagTenOffAndNoServerYet) {
    osb::ftp_volume_browser browser;
    EXPECT_EQ(browser.volume_kind.value, osb::volume_kind_ftp);
    for (std::size_t i = 0; i < osb::volume_capability_count; ++i)
        EXPECT_EQ(browser.capabilities[i].value, i != 10) << "flag " << i;
    // instance() points at the browser built most recently; when that one is destroyed it becomes
    // nullptr, not the older browser that is still alive.
    EXPECT_EQ(osb::ftp_volume_browser_instance(), &browser);
    EXPECT_FALSE(browser.request.auto_delete);
    osb::string_list volumes;
    EXPECT_TRUE(browser.get_volumes(volumes));
    // With no server set, get_volumes gives a single empty entry.
    EXPECT_EQ(volumes, osb::string_list{""});
    // Without a server every path is another server's.
    osb::string_list names;
    EXPECT_FALSE(browser.get_files("127.0.0.1:21/x", false, {".jpg"}, names));
    EXPECT_FALSE(browser.file_exists("/x.jpg"));
    {
        osb::ftp_volume_browser newer;
        EXPECT_EQ(osb::ftp_volume_browser_instance(), &newer);
    }
    EXPECT_EQ(osb::ftp_volume_browser_instance(), nullptr);
}

TEST_F(FtpVolumeBrowser, ListsFoldersAndFilesByExtensionEachOnce) {
    // "jpg" has no dot, "x.jpg.JPG" ends in ".JPG" and c.png matches neither filter; "My
    // Photo.jpg" has a blank.
    for (const char* name : {"a.jpg", "B.JPG", "x.jpg.JPG", "c.png", "My Photo.jpg", "jpg"})
        server.put(name, "x");
    fs::create_directory(server.disk("Album"));
    fs::create_directory(server.disk("Two Words"));
    server.put("Album/d.jpg", "d");
    server.put("Two Words/e.jpg", "e");

    osb::string_list volumes = {"kept"};
    // get_volumes appends the server text after what the list already held.
    EXPECT_TRUE(browser.get_volumes(volumes));
    EXPECT_EQ(volumes, (osb::string_list{"kept", s}));

    for (const std::string& top : {s, "ftp://" + s, s + "/"}) {
        SCOPED_TRACE(top);
        const std::string base = top.back() == '/' ? top : top + "/";
        osb::string_list folders;
        EXPECT_TRUE(browser.get_folders(top, false, folders));
        // "jpg" holds no ".": listed as a folder, as a name list cannot tell.
        EXPECT_EQ(sorted(folders), sorted({base + "Album", base + "Two Words", base + "jpg"}));

        osb::string_list files;
        EXPECT_TRUE(browser.get_files(top, false, {".jpg", ".JPG"}, files));
        EXPECT_EQ(sorted(files), sorted({base + "a.jpg", base + "B.JPG", base + "x.jpg.JPG",
                                         base + "My Photo.jpg"}));

        std::vector<osb::file_info> records;
        EXPECT_TRUE(browser.get_files_info(top, false, {".jpg", ".JPG"}, records));
        EXPECT_EQ(names_of(records), sorted({"a.jpg", "B.JPG", "x.jpg.JPG", "My Photo.jpg"}));
        // Each file holds one byte, yet every record reports a data_size of 0.
        for (const osb::file_info& r : records) EXPECT_EQ(r.data_size, 0);
    }

    osb::string_list files = {"kept"};
    // e.jpg matches ".JPG", so the extension filter ignores case; the earlier listings still hold
    // each file once, although both ".jpg" and ".JPG" match it.
    EXPECT_TRUE(browser.get_files(s + "/Two Words", true, {".png", ".JPG"}, files));
    EXPECT_EQ(files, (osb::string_list{"kept", s + "/Two Words/e.jpg"}));

    // No filter, no match, or a missing folder: nothing is added.
    osb::string_list none;
    std::vector<osb::file_info> no_records;
    // Each case returns false and leaves the list as it was; get_folders on Album fails because
    // Album holds only a file.
    EXPECT_FALSE(browser.get_files(s, false, {}, none));
    EXPECT_FALSE(browser.get_files(s, false, {".tif"}, none));
    EXPECT_FALSE(browser.get_files_info(s, false, {}, no_records));
    EXPECT_FALSE(browser.get_files_info(s + "/missing", false, {".jpg"}, no_records));
    EXPECT_FALSE(browser.get_folders(s + "/Album", false, none));
    EXPECT_FALSE(browser.get_folders(s + "/missing", false, none));
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(no_records.empty());
}

TEST_F(FtpVolumeBrowser, CarriesOutEachCommandOnTheServer) {
    server.put("notes.txt", "notes");
    const std::time_t before = std::time(nullptr);

    EXPECT_FALSE(browser.folder_exists(s + "/Trip 2012"));
    EXPECT_TRUE(browser.create_folder(s + "/Trip 2012"));
    EXPECT_TRUE(fs::is_directory(server.disk("Trip 2012")));
    EXPECT_TRUE(browser.folder_exists("ftp://" + s + "/Trip 2012"));
    // A folder that already exists cannot be created again.
    EXPECT_FALSE(browser.create_folder(s + "/Trip 2012"));  // exists

    EXPECT_TRUE(browser.file_exists(s + "/notes.txt"));
    // 5 is the length of "notes".
    EXPECT_EQ(browser.get_file_size(s + "/notes.txt"), 5);
    const osb::date_time date = browser.get_file_date(s + "/notes.txt");
    EXPECT_GE(date.value(), before);
    EXPECT_LE(date.value(), std::time(nullptr));

    // The rename moves the file into another folder and gives it a name with a blank.
    EXPECT_TRUE(browser.rename_file(s + "/notes.txt", s + "/Trip 2012/read me.txt"));
    EXPECT_EQ(server.read("Trip 2012/read me.txt"), "notes");
    EXPECT_FALSE(fs::exists(server.disk("notes.txt")));
    EXPECT_TRUE(browser.rename_folder(s + "/Trip 2012", s + "/Rome"));
    EXPECT_EQ(server.read("Rome/read me.txt"), "notes");

    // A folder that still holds a file is not deleted; the file goes first, then the folder.
    EXPECT_FALSE(browser.delete_folder(s + "/Rome"));  // not empty
    EXPECT_TRUE(browser.delete_file(s + "/Rome/read me.txt"));
    EXPECT_FALSE(fs::exists(server.disk("Rome/read me.txt")));
    EXPECT_TRUE(browser.delete_folder(s + "/Rome"));
    EXPECT_FALSE(fs::exists(server.disk("Rome")));

    // Missing names.
    EXPECT_FALSE(browser.file_exists(s + "/Rome/read me.txt"));
    EXPECT_FALSE(browser.delete_file(s + "/missing.jpg"));
    EXPECT_FALSE(browser.delete_folder(s + "/missing"));
    EXPECT_FALSE(browser.rename_file(s + "/missing.jpg", s + "/b.jpg"));
    // A folder whose parent is missing is not created, and neither is the parent.
    EXPECT_FALSE(browser.create_folder(s + "/missing/child"));
    // A missing file reports size 0.
    EXPECT_EQ(browser.get_file_size(s + "/missing.jpg"), 0);

    // Nothing is sent for these.
    EXPECT_FALSE(browser.add_file_to_folder(s + "/a.jpg", s + "/Album"));
    EXPECT_FALSE(browser.copy_file(s + "/a.jpg", s + "/b.jpg", true));
    // get_file_info gives a record with an empty name.
    EXPECT_EQ(browser.get_file_info(s + "/a.jpg").name, "");
    EXPECT_EQ(browser.zero_operation(), 0);
}

TEST_F(FtpVolumeBrowser, StreamsWriteAndReadFilesOnTheServer) {
    fs::create_directory(server.disk("Album"));
    // Eleven bytes, including a zero byte and a CR LF; they must come back unchanged, so the
    // transfer neither alters line ends nor stops at the zero.
    const std::string bytes("\xFF\xD8\0jpeg\r\n\xFF\xD9", 11);
    const std::string path = s + "/Album/New Photo.jpg";
    {
        std::unique_ptr<osb::stream> out = browser.open_write_stream(path);
        ASSERT_NE(out, nullptr);
        ASSERT_TRUE(out->opened.value);
        EXPECT_TRUE(out->writable.value);
        EXPECT_EQ(out->write(bytes, 0, 11), 11);
        EXPECT_FALSE(fs::exists(server.disk("Album/New Photo.jpg")));  // stored when closed
        EXPECT_TRUE(out->close());
    }
    // After the close the server holds exactly the eleven bytes.
    EXPECT_EQ(server.read("Album/New Photo.jpg"), bytes);

    std::unique_ptr<osb::stream> in = browser.open_read_stream("ftp://" + path);
    ASSERT_NE(in, nullptr);
    ASSERT_TRUE(in->opened.value);
    EXPECT_FALSE(in->writable.value);
    EXPECT_EQ(in->read_rest(), bytes);
    EXPECT_TRUE(in->close());

    // A missing file, another server's path: a stream that is not open.
    for (const std::string& bad :
         osb::string_list{s + "/Album/missing.jpg", "127.0.0.2:21/a.jpg"}) {
        SCOPED_TRACE(bad);
        std::unique_ptr<osb::stream> missing = browser.open_read_stream(bad);
        ASSERT_NE(missing, nullptr);
        EXPECT_FALSE(missing->opened.value);
    }
    // A write stream to another server does not open at all, unlike one to the read-only server
    // below, which opens and fails only at close.
    std::unique_ptr<osb::stream> elsewhere = browser.open_write_stream("127.0.0.2:21/a.jpg");
    ASSERT_NE(elsewhere, nullptr);
    EXPECT_FALSE(elsewhere->opened.value);
    EXPECT_FALSE(elsewhere->close());

    // Writing into a folder that is not there: the close reports the failed upload.
    std::unique_ptr<osb::stream> nowhere = browser.open_write_stream(s + "/no folder/a.jpg");
    ASSERT_NE(nowhere, nullptr);
    EXPECT_EQ(nowhere->write(bytes, 0, 11), 11);
    EXPECT_FALSE(nowhere->close());
    // The failed upload created no folder on the server.
    EXPECT_FALSE(fs::exists(server.disk("no folder")));
}

TEST_F(FtpVolumeBrowser, FailsOnARefusingServerAndKeepsThePasswordOutOfTheLog) {
    osb::test::ftp_server read_only(false);
    ASSERT_NE(read_only.port(), 0);
    read_only.put("keep.jpg", "keep");
    osb::recording_log log;

    osb::ftp_volume_browser reader;
    // The reader logs in correctly, but its server refuses every change.
    reader.set_server(read_only.server(), read_only.user(), read_only.password());
    const std::string r = read_only.server();
    EXPECT_FALSE(reader.create_folder(r + "/new"));
    EXPECT_FALSE(reader.delete_file(r + "/keep.jpg"));
    EXPECT_FALSE(reader.rename_file(r + "/keep.jpg", r + "/moved.jpg"));
    // After the refusals keep.jpg is unchanged.
    EXPECT_EQ(read_only.read("keep.jpg"), "keep");
    EXPECT_FALSE(fs::exists(read_only.disk("new")));
    std::unique_ptr<osb::stream> out = reader.open_write_stream(r + "/new.jpg");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->write(std::string("bytes"), 0, 5), 5);
    EXPECT_FALSE(out->close());
    EXPECT_FALSE(fs::exists(read_only.disk("new.jpg")));
    osb::string_list files;
    EXPECT_TRUE(reader.get_files(r, false, {".jpg"}, files));  // reading is allowed
    std::unique_ptr<osb::stream> in = reader.open_read_stream(r + "/keep.jpg");
    EXPECT_EQ(in->read_rest(), "keep");

    osb::ftp_volume_browser wrong;
    // A wrong password on the writable server fails both a listing and an existence check.
    wrong.set_server(s, server.user(), "wrong-password");
    osb::string_list none;
    EXPECT_FALSE(wrong.get_files(s, false, {".jpg"}, none));
    EXPECT_FALSE(wrong.file_exists(s + "/keep.jpg"));

    osb::test::refusing_port closed;
    osb::ftp_volume_browser nobody;
    // The browser points at a port from refusing_port; every call there must fail and add nothing.
    const std::string gone = "127.0.0.1:" + std::to_string(closed.port());
    nobody.set_server(gone, "alice", "s3cret");
    EXPECT_FALSE(nobody.get_folders(gone, false, none));
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(nobody.create_folder(gone + "/x"));

    // A server text that carries the login itself: nothing goes out with it, and no refusal
    // prints it.
    osb::ftp_volume_browser inline_login;
    const std::string with_login = server.user() + ":" + server.password() + "@" + s;
    inline_login.set_server(with_login, server.user(), server.password());
    server.put("kept.jpg", "kept");
    EXPECT_FALSE(inline_login.delete_file(with_login + "/kept.jpg"));
    EXPECT_FALSE(inline_login.delete_file(r + "/keep.jpg"));
    EXPECT_FALSE(inline_login.get_files(gone, false, {".jpg"}, none));
    // kept.jpg survives the delete, so that request was not carried out.
    EXPECT_EQ(server.read("kept.jpg"), "kept");

    // "s3cret" is the default password of every server here, so no failure above may have logged
    // it.
    EXPECT_EQ(log.text().find("s3cret"), std::string::npos);
    EXPECT_EQ(log.text().find("wrong-password"), std::string::npos);
}

// The browser's login goes to its own server only: a path of any other server is refused,
// and the other server sees no connection at all; nor does this one for a path holding a
// line break or a zero byte.
TEST_F(FtpVolumeBrowser, RefusesPathsOfAnotherServerBeforeSendingAnything) {
    osb::test::ftp_server other;
    ASSERT_NE(other.port(), 0);
    other.put("keep.jpg", "keep");
    fs::create_directory(other.disk("keep"));
    const std::string o = other.server();
    // Appending a digit gives a longer port, such as 2121 becoming 21210; a path matched only by
    // its prefix against the server text would be taken as this server's.
    const std::string longer_port = s + "0";  // the server text, then more digits
    server.put("keep.jpg", "keep");
    fs::create_directory(server.disk("keep"));
    osb::recording_log log;

    // The paths are the other server's (with and without a scheme), an http scheme, a longer port,
    // a bare path, a bare name, an empty text, localhost, and three holding a second command after
    // CR LF, LF or a zero byte; the length 16 keeps that zero byte in the string.
    for (const std::string& path : osb::string_list{
             o + "/keep.jpg", "ftp://" + o + "/keep.jpg", "http://" + s + "/keep.jpg",
             longer_port + "/keep.jpg", "/keep.jpg", "keep.jpg", "", "localhost/keep.jpg",
             // On this server, but holding a second command: the request refuses them.
             s + "/a.jpg\r\nDELE keep.jpg", s + "/a\nRMD keep",
             s + std::string("/a\0DELE keep.jpg", 16)}) {
        SCOPED_TRACE(path);
        osb::string_list names;
        std::vector<osb::file_info> records;
        EXPECT_FALSE(browser.get_folders(path, false, names));
        EXPECT_FALSE(browser.get_files(path, false, {".jpg"}, names));
        EXPECT_FALSE(browser.get_files_info(path, false, {".jpg"}, records));
        EXPECT_FALSE(browser.delete_file(path));
        EXPECT_FALSE(browser.delete_folder(path));
        EXPECT_FALSE(browser.file_exists(path));
        EXPECT_FALSE(browser.rename_file(path, s + "/moved.jpg"));
        // A rename from a good source to a refused target fails too, and keep.jpg stays where it
        // is.
        EXPECT_FALSE(browser.rename_file(s + "/keep.jpg", path));
        EXPECT_EQ(browser.get_file_size(path), 0);
        // get_open_option gives a default option for every refused path.
        EXPECT_EQ(browser.get_open_option(path), osb::open_option());
        EXPECT_TRUE(names.empty());
        EXPECT_TRUE(records.empty());
    }
    for (const osb::test::ftp_server* each : {&server, &other}) {
        EXPECT_EQ(each->read("keep.jpg"), "keep");
        EXPECT_TRUE(fs::is_directory(each->disk("keep")));
    }
    // Neither server's log holds USER, so no login reached either of them.
    EXPECT_EQ(other.log().find("USER"), std::string::npos);
    EXPECT_EQ(server.log().find("USER"), std::string::npos);
    EXPECT_EQ(log.text().find(server.password()), std::string::npos);

    const osb::open_option option = browser.get_open_option(s + "/Album/a.jpg");
    EXPECT_EQ(option.url, "ftp://" + s + "/Album/a.jpg");
    EXPECT_EQ(option.user, server.user());
    EXPECT_EQ(option.password, server.password());
    EXPECT_EQ(browser.get_open_option("ftp://" + s + "/a.jpg").url, "ftp://" + s + "/a.jpg");
}

}  // namespace
