// ImageServlet over loopback, on a server of its own beside the data servlet's: the same token
// check, the same hand-over to the request worker thread and the same answers from the real
// data source, except "200 ERROR" where the data servlet answers "400 ERROR".
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "tests/server/data_fixture.h"
#include "tests/server/server_fixture.h"

namespace osb::test {
namespace {

// Runs a second MongooseServer whose only servlet is an ImageServlet, registered on every data
// path, beside the base fixture's data server, and records the thread of every data source call so
// the test can check where requests ran.
class ImageServletHttp : public server_fixture {
  protected:
    void SetUp() override {
        home = &data_home();  // before the server and GLib start
        server_fixture::SetUp();
        // Posts a task to the request worker and waits for it, so worker_thread holds the worker's
        // id before any request is sent and can be compared with the recorded ids.
        EXPECT_TRUE(worker->post_and_wait([&] { worker_thread = std::this_thread::get_id(); }));
        // Wraps the real serve_desktop_data so each call first records its thread; the mutex is
        // needed because calls arrive on the worker while the test thread later reads the list.
        data_source = [this](data_source_request& request, const data_switches& switches) {
            {
                std::lock_guard lock(threads_mutex);
                threads.push_back(std::this_thread::get_id());
            }
            return serve_desktop_data(request, switches);
        };
        // Built from the same listening and limits values as the data server, so the two differ
        // only in their servlet.
        image_server = std::make_unique<MongooseServer>(listening, limits);
        image_server->setSettings(settings);
        // The servlet's data source forwards to the member through this, so its calls pass through
        // the recording wrapper set just above.
        auto image = std::make_shared<ImageServlet>(
            settings, worker,
            [this](data_source_request& request, const data_switches& switches) {
                return data_source(request, switches);
            },
            notifier);
        image->setDelegate(&delegate, &main_loop);
        // One servlet instance serves every data path, so each case's path reaches the same
        // ImageServlet.
        for (const std::string& path : data_paths()) image_server->addServlet(image, path);
        ASSERT_TRUE(image_server->start());
        image_port = image_server->port();
        ASSERT_GT(image_port, 0);
        // The image server must listen on its own port, or a request meant for one server would
        // reach the other.
        ASSERT_NE(image_port, port);
    }
    // The image server is reset before the base teardown, so it stops serving before the state it
    // was built from is torn down.
    void TearDown() override {
        image_server.reset();
        server_fixture::TearDown();
    }

    // Builds a raw HTTP/1.1 POST: the token header is left out when empty, and Content-Length is
    // the body's size, e.g. a 3-byte body "a=b" gives "Content-Length: 3".
    http_answer post_to(int to, const std::string& path, const std::string& body,
                        const std::string& token_header) {
        std::string request = "POST " + path + " HTTP/1.1\r\nHost: localhost\r\n";
        if (!token_header.empty()) request += token_header + "\r\n";
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        return http_exchange(to, request);
    }

    const home_folders* home = nullptr;
    temp_folder dir;
    std::unique_ptr<MongooseServer> image_server;
    int image_port = 0;
    std::thread::id worker_thread;
    std::mutex threads_mutex;
    std::vector<std::thread::id> threads;
};

TEST_F(ImageServletHttp, AnswersLikeTheDataServlet) {
    const std::string photo = make_photo(dir / "a.jpg", 400, 300);
    const std::string good = "oauth_token: " + good_token;
    enum class expect { unauthorized, same, image_error };
    struct request_case {
        const char* name;
        std::string path, body, token_header;
        expect outcome;
    };
    const request_case cases[] = {
        {"no token", "/thumbnail_image", "path=" + photo + "&26datasign=s", "",
         expect::unauthorized},
        {"wrong token", "/thumbnail_image", "path=" + photo + "&26datasign=s",
         "oauth_token: " + access_token("alice", "wrong"), expect::unauthorized},
        {"token header of another case", "/thumbnail_image", "path=" + photo + "&26datasign=s",
         "Oauth_token: " + good_token, expect::unauthorized},
        {"empty token", "/fs_scan_file_list", "path=" + dir.path() + "&26datasign=s",
         "oauth_token: ", expect::unauthorized},
        {"thumbnail", "/thumbnail_image", "path=" + photo + "&26datasign=sign-1", good,
         expect::same},
        {"file listing", "/fs_scan_file_list", "path=" + dir.path() + "&26datasign=s2", good,
         expect::same},
        {"exif record", "/meta_read_exif", "path=" + photo + "&26datasign=s3", good, expect::same},
        {"no sign", "/fs_scan_file_list", "path=" + dir.path(), good, expect::image_error},
        {"missing file", "/meta_read_exif", "path=" + dir.path() + "/missing.jpg&26datasign=s",
         good, expect::image_error},
    };
    for (const request_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case goes to the data server first, then to the image server, with identical bytes.
        const http_answer data = post_to(port, c.path, c.body, c.token_header);
        const http_answer image = post_to(image_port, c.path, c.body, c.token_header);
        // Only the image server's answer is required to be complete; the data answer is read for
        // its status and body.
        ASSERT_TRUE(image.complete);
        switch (c.outcome) {
            case expect::unauthorized:
                EXPECT_EQ(data.status, "401 ERROR");
                EXPECT_EQ(image.status, "401 ERROR");
                EXPECT_EQ(image.body, "<html><body><p>401 ERROR Unauthorized</p></body></html>");
                EXPECT_EQ(image.headers.count("Content-Type"), 0u);
                break;
            case expect::same:
                EXPECT_EQ(data.status, "200 OK");
                // An accepted request gets the same status, content type and body from both
                // servlets.
                EXPECT_EQ(image.status, data.status);
                EXPECT_EQ(image.headers.at("Content-Type"), "application/octet-stream");
                EXPECT_GT(image.body.size(), 4u);
                EXPECT_EQ(image.body, data.body);
                break;
            case expect::image_error:
                EXPECT_EQ(data.status, "400 ERROR");
                // Where the data servlet answers "400 ERROR", the image servlet answers "200
                // ERROR", with a fixed HTML body and no Content-Type.
                EXPECT_EQ(image.status, "200 ERROR");
                EXPECT_EQ(image.body, "<html><body><p>200 ERROR</p></body></html>");
                EXPECT_EQ(image.headers.count("Content-Type"), 0u);
                break;
        }
    }
    // Refused requests never reach the data source; every other one ran on the request worker.
    std::lock_guard lock(threads_mutex);
    // Five accepted cases (three same, two image_error) sent to both servers make 10 calls; the
    // four unauthorized cases add none.
    EXPECT_EQ(threads.size(), 10u);
    // Every recorded call, from either server, must have run on the worker thread.
    for (const std::thread::id& id : threads) EXPECT_EQ(id, worker_thread);
}

}  // namespace
}  // namespace osb::test
