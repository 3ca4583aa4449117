// The FTP request on a real FTP server (pyftpdlib on loopback), each command checked on the
// server's disk, with its failures and the names refused before anything is sent.
#include "desktop/ftp_request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/web_commands.h"
#include "foundation/log_recorder.h"
#include "tests/common/loopback_stubs.h"
#include "tests/desktop/ftp_server.h"

namespace {

namespace fs = std::filesystem;

// A finished request's code from execute, with its response body read back whole from the start.
struct outcome {
    int code;
    std::string body;
};

// Runs one command on a fresh request against the given server. The two-second low-speed limit
// bounds how long a stalled transfer is waited on, which keeps the silent-port case short.
outcome run(const osb::test::ftp_server& server, const std::string& command, const std::string& url,
            const std::string& first = "", const std::string& second = "",
            const std::string& password = "") {
    osb::ftp_request request;
    request.auto_delete = false;
    request.limits.low_speed_time = std::chrono::seconds(2);
    request.set_url(url);
    request.command = command;
    request.user = server.user();
    // An empty password falls back to the server's own, so only the wrong-password cases pass one.
    request.password = password.empty() ? server.password() : password;
    request.first_argument = first;
    request.second_argument = second;
    std::unique_ptr<osb::thread_reponse> made = request.execute();
    auto* answer = static_cast<osb::ftp_reponse*>(made.get());
    // Rewinds the body before reading it. The seek is checked so that a failed rewind shows up as
    // such rather than as an empty body.
    EXPECT_TRUE(answer->body.seek(0, osb::seek_start));
    return {answer->code.value, answer->body.read_rest()};
}

// A request that is only constructed is an NLIST with an XML content-type header, no login, no
// arguments and an opened empty body.
TEST(FtpRequest, StartsAsANameListWithItsDefaults) {
    osb::ftp_request request;
    EXPECT_EQ(request.command, "NLIST");
    EXPECT_EQ(request.header.value, "Content-type: application/xml");
    EXPECT_TRUE(request.user.empty() && request.password.empty());
    EXPECT_TRUE(request.first_argument.empty() && request.second_argument.empty());
    EXPECT_TRUE(request.body.opened.value);
    EXPECT_EQ(request.body.size.value, 0);
    EXPECT_TRUE(request.spare_flag.value);
    // Both names hold the same command, so either one selects a rename.
    EXPECT_EQ(osb::ftp_rename_unused, osb::ftp_rename);
}

// Each command is run on a real server and then checked on its disk, not only by its code.
TEST(FtpRequest, CarriesOutEachCommandOnTheServer) {
    osb::test::ftp_server server;
    ASSERT_NE(server.port(), 0);
    const std::string s = server.server();
    fs::create_directory(server.disk("Summer 2012"));
    // The content is given with its length of 7 because it holds a NUL byte, so the fetch must
    // carry binary bytes past the zero unchanged.
    server.put("Summer 2012/IMG 0001.JPG", std::string("\xFF\xD8\0jpeg", 7));
    server.put("notes.txt", "notes");

    EXPECT_EQ(run(server, osb::ftp_retr, "ftp://" + s + "/Summer 2012/IMG 0001.JPG").body,
              std::string("\xFF\xD8\0jpeg", 7));
    EXPECT_EQ(run(server, osb::ftp_retr, s + "/notes.txt").body, "notes");  // no scheme
    // NLIST of a folder whose name and contents hold blanks must still list "IMG 0001.JPG".
    const outcome names = run(server, osb::ftp_nlist, s + "/Summer 2012");
    EXPECT_EQ(names.code, 0);
    EXPECT_NE(names.body.find("IMG 0001.JPG"), std::string::npos);
    const outcome long_list = run(server, osb::ftp_list, s + "/");
    EXPECT_NE(long_list.body.find("Summer 2012"), std::string::npos);
    EXPECT_NE(long_list.body.find("notes.txt"), std::string::npos);
    // SIZE takes the path as its first argument, and its body is the size as decimal text: "notes"
    // is 5 bytes, giving "5".
    EXPECT_EQ(run(server, osb::ftp_size, s, "/notes.txt").body, "5");
    // MDTM is given a full server path rather than a bare path, and still succeeds.
    EXPECT_EQ(run(server, osb::ftp_mdtm, s, s + "/notes.txt").code, 0);

    // EXIST succeeds for both a file and a folder, and fails with a non-zero code for a missing
    // path.
    EXPECT_EQ(run(server, osb::ftp_exist, s, "/notes.txt").code, 0);
    EXPECT_EQ(run(server, osb::ftp_exist, s, "/Summer 2012").code, 0);
    EXPECT_NE(run(server, osb::ftp_exist, s, "/missing").code, 0);

    EXPECT_EQ(run(server, osb::ftp_mkd, s, "/Winter 2013").code, 0);
    EXPECT_TRUE(fs::is_directory(server.disk("Winter 2013")));
    // One RENAME both moves the file into another folder and changes its name, blanks included.
    EXPECT_EQ(run(server, osb::ftp_rename, s, "/notes.txt", "/Winter 2013/read me.txt").code, 0);
    EXPECT_EQ(server.read("Winter 2013/read me.txt"), "notes");
    EXPECT_EQ(run(server, osb::ftp_dele, s, "ftp://" + s + "/Winter 2013/read me.txt").code, 0);
    EXPECT_FALSE(fs::exists(server.disk("Winter 2013/read me.txt")));
    EXPECT_EQ(run(server, osb::ftp_rmd, s, "/Winter 2013").code, 0);
    EXPECT_FALSE(fs::exists(server.disk("Winter 2013")));

    // MEM stores the request's own body, so the bytes are written into it before execute.
    osb::ftp_request store;
    store.auto_delete = false;
    store.set_url("ftp://" + s + "/Summer 2012/new one.txt");
    store.command = osb::ftp_mem;
    store.user = server.user();
    store.password = server.password();
    store.body.write(std::span<const char>("written", 7), 0, 7);
    EXPECT_EQ(store.execute()->code.value, 0);
    EXPECT_EQ(server.read("Summer 2012/new one.txt"), "written");
    EXPECT_NE(server.log().find("USER alice"),
              std::string::npos);  // the log the hostile test reads
}

// STOR answers a body that stores its bytes when closed; MEM stores the request's body, at the
// end of the file when appending. Both report on close or in code whether the server has them.
TEST(FtpRequest, StoresBytesWithStorAndMem) {
    osb::test::ftp_server server;
    osb::test::ftp_server read_only(false);
    ASSERT_NE(server.port(), 0);
    ASSERT_NE(read_only.port(), 0);
    const std::string s = server.server();
    fs::create_directory(server.disk("Summer 2012"));
    server.put("Summer 2012/old.txt", "old contents");
    read_only.put("keep.txt", "keep");
    osb::recording_log log;

    // A STOR is checked in two steps: whether execute accepts it, and whether closing the returned
    // body stores the bytes.
    struct stor_case {
        const osb::test::ftp_server* on;
        std::string path;
        std::string password;
        bool accepted;  // execute's code 0
        bool stored;    // close true
    };
    // On the read-only server STOR is accepted by execute, yet close reports false and nothing
    // lands on disk. A missing folder, a path with no file name and a wrong password fail already
    // in execute.
    const stor_case stors[] = {
        {&server, "/Summer 2012/IMG 0001.JPG", "", true, true},
        {&server, "/Summer 2012/old.txt", "", true, true},  // replaced
        {&server, "/top.txt", "", true, true},
        {&server, "/Missing folder/a.txt", "", false, false},
        {&server, "/Summer 2012/", "", false, false},  // no file name
        {&server, "/Summer 2012/wrong.txt", "wrong-password", false, false},
        {&read_only, "/keep.txt", "", true, false},
        {&read_only, "/new.txt", "", true, false},
    };
    const std::string bytes("\xFF\xD8\0stored", 9);
    // Each case writes the same 9 bytes, including a NUL, into the body that execute returns, then
    // closes it twice. The second close is false because the store happens only once.
    for (const stor_case& c : stors) {
        SCOPED_TRACE(c.path + " " + c.password);
        osb::ftp_request request;
        request.auto_delete = false;
        request.set_url("ftp://" + c.on->server() + c.path);
        request.command = osb::ftp_stor;
        request.user = c.on->user();
        request.password = c.password.empty() ? c.on->password() : c.password;
        std::unique_ptr<osb::thread_reponse> made = request.execute();
        EXPECT_EQ(made->code.value == 0, c.accepted) << made->code.value;
        osb::stream* body = static_cast<osb::ftp_reponse*>(made.get())->body_stream();
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->write(std::span<const char>(bytes.data(), bytes.size()), 0, 9), 9);
        EXPECT_EQ(body->close(), c.stored);
        EXPECT_FALSE(body->close());  // stored once
        // substr(1) drops the leading slash to turn the url path into a path on the server's disk.
        const std::string on_disk = c.on->read(c.path.substr(1));
        if (c.stored)
            EXPECT_EQ(on_disk, bytes);
        else
            EXPECT_NE(on_disk, bytes);
    }
    EXPECT_EQ(read_only.read("keep.txt"), "keep");
    EXPECT_FALSE(fs::exists(read_only.disk("new.txt")));

    struct mem_case {
        const osb::test::ftp_server* on;
        std::string path;
        bool append;
        std::string written;
        bool code_zero;
        std::string after;
    };
    // The cases run in order and each builds on the file the previous one left. Appends give
    // "one,two," and then "one,two,three", a store without append replaces everything with
    // "again", and appending to a missing file creates it.
    server.put("log.txt", "one,");
    const mem_case mems[] = {
        {&server, "/log.txt", true, "two,", true, "one,two,"},
        {&server, "/log.txt", true, "three", true, "one,two,three"},
        {&server, "/log.txt", false, "again", true, "again"},
        {&server, "/fresh.txt", true, "appended", true, "appended"},
        {&read_only, "/keep.txt", true, "more", false, "keep"},
    };
    for (const mem_case& c : mems) {
        SCOPED_TRACE(c.path + " " + c.written);
        osb::ftp_request request;
        request.auto_delete = false;
        request.set_url(c.on->server() + c.path);
        request.command = osb::ftp_mem;
        request.append = c.append;
        request.user = c.on->user();
        request.password = c.on->password();
        request.body.write(std::span<const char>(c.written.data(), c.written.size()), 0,
                           static_cast<std::int64_t>(c.written.size()));
        EXPECT_EQ(request.execute()->code.value == 0, c.code_zero);
        EXPECT_EQ(c.on->read(c.path.substr(1)), c.after);
    }
    // Neither the right nor the wrong password ever reaches the log.
    EXPECT_EQ(log.text().find(server.password()), std::string::npos);
    EXPECT_EQ(log.text().find("wrong-password"), std::string::npos);
}

// A login that lands in a sub-folder: every command counts its paths from there, urls and
// arguments alike, also on a connection a previous request left in another folder. The served
// folder's own top holds look-alikes that must stay untouched.
TEST(FtpRequest, PathsCountFromTheLoginFolder) {
    // The login lands in home/alice below the served folder.
    osb::test::ftp_server server(true, "alice", "s3cret", "home/alice");
    ASSERT_NE(server.port(), 0);
    const std::string s = server.server();
    // The same tree is laid out both at the served top and in the login folder. Each file's
    // content is prefixed with its top, so reading "home/alice/a" rather than "a" tells which copy
    // a command touched.
    for (const std::string top : {"", "home/alice/"}) {
        fs::create_directories(server.disk(top + "Summer 2012/Day 1"));
        server.put(top + "Summer 2012/Day 1/a.jpg", top + "a");
        server.put(top + "Summer 2012/b.jpg", top + "b");
        server.put(top + "c.jpg", top + "c");
        fs::create_directories(server.disk(top + "Deep/er"));
        fs::create_directories(server.disk(top + "Gone"));
        server.put(top + "Deep/er/x.jpg", top + "x");
    }
    const std::string home = "home/alice/";
    // The listing of the top is the login folder's.
    EXPECT_NE(run(server, osb::ftp_nlist, s + "/").body.find("c.jpg"), std::string::npos);
    // No "home" appears, so the listing is not the served folder's top.
    EXPECT_EQ(run(server, osb::ftp_nlist, s + "/").body.find("home"), std::string::npos);
    // Each command after a fetch that left the connection two folders down.
    struct step {
        const std::string* command;
        std::string first, second;
    };
    // The arguments mix absolute paths and a relative one ("Summer 2012/Day 1"). All of them must
    // resolve from the login folder.
    const step steps[] = {
        {&osb::ftp_mkd, "/New", ""},
        {&osb::ftp_rename, "/c.jpg", "/New/c2.jpg"},
        {&osb::ftp_dele, "/Summer 2012/b.jpg", ""},
        {&osb::ftp_rename, "Summer 2012/Day 1", "/Day 1"},
        {&osb::ftp_rmd, "/Gone", ""},
    };
    for (const step& st : steps) {
        SCOPED_TRACE(*st.command + " " + st.first);
        // The fetch before each step leaves the reused connection in Deep/er, so each step tests
        // that paths are not counted from the last folder visited.
        EXPECT_EQ(run(server, osb::ftp_retr, s + "/Deep/er/x.jpg").body, home + "x");
        EXPECT_EQ(run(server, *st.command, s, st.first, st.second).code, 0);
    }
    EXPECT_TRUE(fs::is_directory(server.disk(home + "New")));
    EXPECT_EQ(server.read(home + "New/c2.jpg"), home + "c");
    EXPECT_FALSE(fs::exists(server.disk(home + "Summer 2012/b.jpg")));
    EXPECT_EQ(server.read(home + "Day 1/a.jpg"), home + "a");
    EXPECT_FALSE(fs::exists(server.disk(home + "Gone")));
    EXPECT_EQ(run(server, osb::ftp_exist, s, "/Day 1/a.jpg").code, 0);
    // The size is that of "home/alice/a", the login folder's copy, which is 12 bytes.
    EXPECT_EQ(run(server, osb::ftp_size, s, "/Day 1/a.jpg").body,
              std::to_string((home + "a").size()));
    // The served folder's top is as it was.
    EXPECT_EQ(server.read("c.jpg"), "c");
    EXPECT_EQ(server.read("Summer 2012/b.jpg"), "b");
    EXPECT_EQ(server.read("Summer 2012/Day 1/a.jpg"), "a");
    EXPECT_FALSE(fs::exists(server.disk("New")));
    EXPECT_FALSE(fs::exists(server.disk("Day 1")));
    EXPECT_TRUE(fs::is_directory(server.disk("Gone")));
}

// Counts the occurrences of word in text. The search restarts one byte after each hit, so
// overlapping occurrences are counted too.
std::size_t count_of(const std::string& text, const std::string& word) {
    std::size_t n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

// Requests one after another share one logged-in connection; a request with another password
// never rides on a connection logged in with the right one; threads each get a connection of
// their own.
TEST(FtpRequest, KeepsConnectionsForTheSameLogin) {
    osb::test::ftp_server server;
    ASSERT_NE(server.port(), 0);
    const std::string s = server.server();
    server.put("a.txt", "a");
    // Five rounds of RETR and NLIST make ten transfers. The wait for ten "226" lines makes sure
    // the log is complete before the logins are counted, and a single USER shows that all ten
    // shared one connection.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(run(server, osb::ftp_retr, s + "/a.txt").body, "a");
        EXPECT_EQ(run(server, osb::ftp_nlist, s + "/").code, 0);
    }
    EXPECT_EQ(server.wait_for_log("-> 226 Transfer complete", 10), 10u);
    EXPECT_EQ(count_of(server.log(), "<- USER alice"), 1u);
    // The wrong password fails, and the next request with the right one still succeeds.
    EXPECT_NE(run(server, osb::ftp_retr, s + "/a.txt", "", "", "wrong-password").code, 0);
    EXPECT_EQ(run(server, osb::ftp_retr, s + "/a.txt").body, "a");

    // Four threads each store ten uniquely named files and read each one back. good counts only
    // the round trips whose stored and fetched bytes match, so all 40 must succeed.
    constexpr int threads = 4, rounds = 10;
    std::atomic<int> good{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                const std::string name = "t" + std::to_string(t) + "-" + std::to_string(i);
                osb::ftp_request store;
                store.auto_delete = false;
                store.set_url(s + "/" + name);
                store.command = osb::ftp_mem;
                store.user = server.user();
                store.password = server.password();
                store.body.write(std::span<const char>(name.data(), name.size()), 0,
                                 static_cast<std::int64_t>(name.size()));
                if (store.execute()->code.value == 0 &&
                    run(server, osb::ftp_retr, s + "/" + name).body == name)
                    ++good;
            }
        });
    }
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(good.load(), threads * rounds);
    // At most one login per thread beyond the connections already kept.
    EXPECT_LE(count_of(server.log(), "<- USER alice"), 3u + threads);
}

TEST(FtpRequest, ReportsFailuresWithoutThePassword) {
    osb::test::ftp_server server;
    osb::test::ftp_server read_only(false);
    ASSERT_NE(server.port(), 0);
    ASSERT_NE(read_only.port(), 0);
    read_only.put("keep.jpg", "keep");
    // closed must fail with a non-zero code, while silent must time out with
    // CURLE_OPERATION_TIMEDOUT.
    osb::test::refusing_port closed;
    osb::test::port_holder silent;
    osb::recording_log log;

    // Missing files and folders, and writes to the read-only server, fail with a non-zero code.
    // The disk is checked afterwards to show that nothing changed.
    EXPECT_NE(run(server, osb::ftp_dele, server.server(), "/missing.jpg").code, 0);
    EXPECT_NE(run(server, osb::ftp_retr, server.server() + "/missing.jpg").code, 0);
    EXPECT_NE(run(server, osb::ftp_rmd, server.server(), "/missing").code, 0);
    EXPECT_NE(run(read_only, osb::ftp_dele, read_only.server(), "/keep.jpg").code, 0);
    EXPECT_EQ(read_only.read("keep.jpg"), "keep");
    EXPECT_NE(run(read_only, osb::ftp_mkd, read_only.server(), "/new").code, 0);
    EXPECT_FALSE(fs::exists(read_only.disk("new")));
    EXPECT_NE(run(server, osb::ftp_nlist, server.server(), "", "", "wrong-password").code, 0);
    EXPECT_NE(run(server, osb::ftp_nlist, "127.0.0.1:" + std::to_string(closed.port())).code, 0);
    EXPECT_EQ(run(server, osb::ftp_nlist, "127.0.0.1:" + std::to_string(silent.port())).code,
              CURLE_OPERATION_TIMEDOUT);
    // A command the request does not know, here STOU, gives request_unsupported rather than a
    // server error.
    EXPECT_EQ(run(server, "STOU", server.server()).code, osb::request_unsupported);
    EXPECT_EQ(log.text().find(server.password()), std::string::npos);
    EXPECT_EQ(log.text().find("wrong-password"), std::string::npos);
}

// Names that would smuggle a second command to the server are refused before anything is sent:
// the server's log shows no connection, and nothing on its disk changes.
TEST(FtpRequest, RefusesHostileNamesBeforeSendingAnything) {
    osb::test::ftp_server server;
    ASSERT_NE(server.port(), 0);
    const std::string s = server.server();
    server.put("keep.jpg", "keep");
    fs::create_directory(server.disk("keep"));
    struct hostile {
        const std::string* command;
        std::string url, first, second, user, password;
    };
    // The length of 15 is given explicitly so that the bytes after the embedded NUL stay part of
    // the argument.
    const std::string nul("x\0DELE keep.jpg", 15);
    // The cases place CR LF, LF, CR or NUL in arguments, the url, the user and the password. They
    // also put credentials in the url, name another host as an argument and use a non-ftp scheme.
    const hostile cases[] = {
        {&osb::ftp_dele, s, "a.jpg\r\nDELE keep.jpg", "", "alice", "s3cret"},
        {&osb::ftp_dele, s, "a.jpg\nDELE keep.jpg", "", "alice", "s3cret"},
        {&osb::ftp_dele, s, "a.jpg\rDELE keep.jpg", "", "alice", "s3cret"},
        {&osb::ftp_dele, s, nul, "", "alice", "s3cret"},
        {&osb::ftp_rmd, s, "x\r\nRMD keep", "", "alice", "s3cret"},
        {&osb::ftp_rename, s, "keep.jpg", "b.jpg\r\nDELE keep.jpg", "alice", "s3cret"},
        {&osb::ftp_retr, s + "/a.jpg\r\nDELE keep.jpg", "", "", "alice", "s3cret"},
        {&osb::ftp_stor, s + "/a.jpg\r\nDELE keep.jpg", "", "", "alice", "s3cret"},
        {&osb::ftp_mem, s + "/a.jpg\nDELE keep.jpg", "", "", "alice", "s3cret"},
        {&osb::ftp_stor, s + "/a.jpg", "", "", "alice", "s3cret\r\nDELE keep.jpg"},
        {&osb::ftp_nlist, s, "", "", "alice\r\nDELE keep.jpg", "s3cret"},
        {&osb::ftp_nlist, s, "", "", "alice", "s3cret\r\nDELE keep.jpg"},
        {&osb::ftp_nlist, "ftp://alice:s3cret@" + s + "/", "", "", "alice", "s3cret"},
        {&osb::ftp_dele, s, "ftp://127.0.0.2:21/keep.jpg", "", "alice", "s3cret"},
        {&osb::ftp_retr, "http://" + s + "/keep.jpg", "", "", "alice", "s3cret"},
    };
    osb::recording_log log;
    for (const hostile& c : cases) {
        SCOPED_TRACE(*c.command + " " + c.url + " | " + c.first + " | " + c.user);
        osb::ftp_request request;
        request.auto_delete = false;
        request.set_url(c.url);
        request.command = *c.command;
        request.first_argument = c.first;
        request.second_argument = c.second;
        request.user = c.user;
        request.password = c.password;
        std::unique_ptr<osb::thread_reponse> made = request.execute();
        // A negative code marks a refusal made before any connection, as opposed to a failure
        // reported by the server.
        EXPECT_LT(made->code.value, 0);
        // Closing the body reports false because nothing was ever stored or sent.
        EXPECT_FALSE(static_cast<osb::ftp_reponse*>(made.get())->body.close());  // sends nothing
    }
    EXPECT_EQ(server.read("keep.jpg"), "keep");
    EXPECT_TRUE(fs::is_directory(server.disk("keep")));
    // No USER line in the server's log proves that no case even connected and logged in.
    EXPECT_EQ(server.log().find("USER"), std::string::npos);  // no client ever logged in
    EXPECT_EQ(log.text().find("s3cret"), std::string::npos);
}

}  // namespace
