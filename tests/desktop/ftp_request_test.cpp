// The FTP request on a real FTP server (pyftpdlib on loopback), each command checked on the
// server's disk, with its failures and the names refused before anything is sent.
#include "desktop/ftp_request.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "desktop/web_commands.h"
#include "foundation/log_recorder.h"
#include "tests/common/loopback_stubs.h"
#include "tests/desktop/ftp_server.h"

namespace {

namespace fs = std::filesystem;

struct outcome {
    int code;
    std::string body;
};

outcome run(const osb::test::ftp_server& server, const std::string& command, const std::string& url,
            const std::string& first = "", const std::string& second = "",
            const std::string& password = "") {
    osb::ftp_request request;
    request.auto_delete = false;
    request.limits.low_speed_time = std::chrono::seconds(2);
    request.set_url(url);
    request.command = command;
    request.user = server.user();
    request.password = password.empty() ? server.password() : password;
    request.first_argument = first;
    request.second_argument = second;
    std::unique_ptr<osb::thread_reponse> made = request.execute();
    auto* answer = static_cast<osb::ftp_reponse*>(made.get());
    answer->body.seek(0, osb::seek_start);
    return {answer->code.value, answer->body.read_rest()};
}

TEST(FtpRequest, StartsAsANameListWithItsDefaults) {
    osb::ftp_request request;
    EXPECT_EQ(request.command, "NLIST");
    EXPECT_EQ(request.header.value, "Content-type: application/xml");
    EXPECT_TRUE(request.user.empty() && request.password.empty());
    EXPECT_TRUE(request.first_argument.empty() && request.second_argument.empty());
    EXPECT_TRUE(request.body.opened.value);
    EXPECT_EQ(request.body.size.value, 0);
    EXPECT_TRUE(request.spare_flag.value);
    EXPECT_EQ(osb::ftp_rename_unused, osb::ftp_rename);
}

TEST(FtpRequest, CarriesOutEachCommandOnTheServer) {
    osb::test::ftp_server server;
    ASSERT_NE(server.port(), 0);
    const std::string s = server.server();
    fs::create_directory(server.disk("Summer 2012"));
    server.put("Summer 2012/IMG 0001.JPG", std::string("\xFF\xD8\0jpeg", 7));
    server.put("notes.txt", "notes");

    EXPECT_EQ(run(server, osb::ftp_retr, "ftp://" + s + "/Summer 2012/IMG 0001.JPG").body,
              std::string("\xFF\xD8\0jpeg", 7));
    EXPECT_EQ(run(server, osb::ftp_retr, s + "/notes.txt").body, "notes");  // no scheme
    const outcome names = run(server, osb::ftp_nlist, s + "/Summer 2012");
    EXPECT_EQ(names.code, 0);
    EXPECT_NE(names.body.find("IMG 0001.JPG"), std::string::npos);
    const outcome long_list = run(server, osb::ftp_list, s + "/");
    EXPECT_NE(long_list.body.find("Summer 2012"), std::string::npos);
    EXPECT_NE(long_list.body.find("notes.txt"), std::string::npos);
    EXPECT_EQ(run(server, osb::ftp_size, s, "/notes.txt").body, "5");
    EXPECT_EQ(run(server, osb::ftp_mdtm, s, s + "/notes.txt").code, 0);

    EXPECT_EQ(run(server, osb::ftp_exist, s, "/notes.txt").code, 0);
    EXPECT_EQ(run(server, osb::ftp_exist, s, "/Summer 2012").code, 0);
    EXPECT_NE(run(server, osb::ftp_exist, s, "/missing").code, 0);

    EXPECT_EQ(run(server, osb::ftp_mkd, s, "/Winter 2013").code, 0);
    EXPECT_TRUE(fs::is_directory(server.disk("Winter 2013")));
    EXPECT_EQ(run(server, osb::ftp_rename, s, "/notes.txt", "/Winter 2013/read me.txt").code, 0);
    EXPECT_EQ(server.read("Winter 2013/read me.txt"), "notes");
    EXPECT_EQ(run(server, osb::ftp_dele, s, "ftp://" + s + "/Winter 2013/read me.txt").code, 0);
    EXPECT_FALSE(fs::exists(server.disk("Winter 2013/read me.txt")));
    EXPECT_EQ(run(server, osb::ftp_rmd, s, "/Winter 2013").code, 0);
    EXPECT_FALSE(fs::exists(server.disk("Winter 2013")));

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

TEST(FtpRequest, ReportsFailuresWithoutThePassword) {
    osb::test::ftp_server server;
    osb::test::ftp_server read_only(false);
    ASSERT_NE(server.port(), 0);
    ASSERT_NE(read_only.port(), 0);
    read_only.put("keep.jpg", "keep");
    osb::test::refusing_port closed;
    osb::test::port_holder silent;
    osb::recording_log log;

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
    const std::string nul("x\0DELE keep.jpg", 15);
    const hostile cases[] = {
        {&osb::ftp_dele, s, "a.jpg\r\nDELE keep.jpg", "", "alice", "s3cret"},
        {&osb::ftp_dele, s, "a.jpg\nDELE keep.jpg", "", "alice", "s3cret"},
        {&osb::ftp_dele, s, "a.jpg\rDELE keep.jpg", "", "alice", "s3cret"},
        {&osb::ftp_dele, s, nul, "", "alice", "s3cret"},
        {&osb::ftp_rmd, s, "x\r\nRMD keep", "", "alice", "s3cret"},
        {&osb::ftp_rename, s, "keep.jpg", "b.jpg\r\nDELE keep.jpg", "alice", "s3cret"},
        {&osb::ftp_retr, s + "/a.jpg\r\nDELE keep.jpg", "", "", "alice", "s3cret"},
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
        EXPECT_LT(made->code.value, 0);
    }
    EXPECT_EQ(server.read("keep.jpg"), "keep");
    EXPECT_TRUE(fs::is_directory(server.disk("keep")));
    EXPECT_EQ(server.log().find("USER"), std::string::npos);  // no client ever logged in
    EXPECT_EQ(log.text().find("s3cret"), std::string::npos);
}

}  // namespace
