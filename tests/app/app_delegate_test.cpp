// The launch of the server by the application delegate: settings and login read, the password
// moved, servlets registered before listening, access reports counted on the main loop; and the
// desktop notifier's hand-over from any thread.
#include "app/app_delegate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>

#include "app/platform/desktop_notifier.h"
#include "server/access_token.h"
#include "tests/app/app_fixture.h"
#include "tests/server/http_client.h"

namespace osb::test {
namespace {

class AppDelegateTest : public ::testing::Test {
  protected:
    void SetUp() override { main_loop.start(); }
    void TearDown() override {
        main_loop.post_and_wait([&] { delegate.reset(); });
        main_loop.quit();
    }

    void launch(osb::data_source_handler data_source = {}) {
        AppDelegate::Services services;
        services.notifier = notifier;
        services.credentials = std::make_unique<file_credential_store>(home.data_folder());
        services.dataSource = std::move(data_source);
        services.settingsPath = home.settings_path();
        services.listenAddress = "127.0.0.1";
        main_loop.post_and_wait([&] {
            delegate = std::make_unique<AppDelegate>(main_loop, std::move(services));
            delegate->applicationWillFinishLaunching();
        });
    }
    template <class F>
    auto on_main(F f) {
        decltype(f()) out{};
        main_loop.post_and_wait([&] { out = f(); });
        return out;
    }

    temp_home home;
    std::shared_ptr<recording_notifier> notifier = std::make_shared<recording_notifier>();
    run_loop main_loop;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(AppDelegateTest, StartsTheServerWithTheLoginFromSettingsAndStore) {
    // Port 0: the system picks a free one.
    home.write_settings(
        "[settings]\nprivatePort=0\npublicPort=9999\nserverUserName=alice\n"
        "serverPassword=secret\n");
    launch([](data_source_request& request, const data_switches&) {
        request.datasign = "s";
        request.answer = "files=";
        return 0;
    });
    int port = on_main([&] { return delegate->listeningPort(); });
    ASSERT_GT(port, 0);
    EXPECT_EQ(on_main([&] { return delegate->publicPort(); }), 9999);
    EXPECT_EQ(read_file(home.data_folder() + "/server-password"), "secret");
    EXPECT_EQ(read_file(home.settings_path()).find("secret"), std::string::npos);

    std::string token = access_token("alice", "secret");
    http_answer hello = http_exchange(
        port, "GET /authorize?name=Al HTTP/1.1\r\noauth_token: " + token + "\r\n\r\n");
    EXPECT_EQ(hello.body, "<html><body><p>Hello Al, how are you?</p></body></html>");
    std::string body = "datasign=s&26path=/";
    http_answer data = http_exchange(
        port, "POST /fs_scan_file_list HTTP/1.1\r\noauth_token: " + token +
                  "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(data.body, std::string("\x01\x00\x00\x00", 4) + "sfiles=");
    EXPECT_EQ(http_exchange(port, "GET /authorize HTTP/1.1\r\n\r\n").status, "401 ERROR");

    EXPECT_EQ(on_main([&] { return delegate->runningRequests(); }), 0u);
    EXPECT_EQ(on_main([&] { return delegate->statusTitle(); }), "going idle");
    EXPECT_EQ(notifier->posted(),
              (std::vector<std::tuple<std::string, std::string, bool>>{
                  {"Server Status", "Ready", false}, {"Authorization", "Unauthorized", true}}));

    // A restart serves again, with a new worker.
    main_loop.post_and_wait([&] { delegate->startServerOfficial(); });
    port = on_main([&] { return delegate->listeningPort(); });
    ASSERT_GT(port, 0);
    EXPECT_EQ(http_exchange(port, "GET /hello HTTP/1.1\r\n\r\n").status, "200 OK");
    main_loop.post_and_wait([&] { delegate->applicationWillTerminate(); });
    EXPECT_FALSE(on_main([&] { return delegate->isServing(); }));
}

TEST_F(AppDelegateTest, WithoutADataSourceEveryDataRequestIsABadRequest) {
    home.write_settings("[settings]\nprivatePort=0\nserverUserName=alice\nserverPassword=secret\n");
    launch();
    int port = on_main([&] { return delegate->listeningPort(); });
    ASSERT_GT(port, 0);
    std::string body = "datasign=s&26path=/";
    http_answer data = http_exchange(
        port,
        "POST /fs_scan_folder_list HTTP/1.1\r\noauth_token: " + access_token("alice", "secret") +
            "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(data.status, "400 ERROR");
}

TEST_F(AppDelegateTest, NoLoginRefusesEveryone) {
    home.write_settings("[settings]\nprivatePort=0\n");
    launch();
    int port = on_main([&] { return delegate->listeningPort(); });
    ASSERT_GT(port, 0);
    EXPECT_EQ(http_exchange(port, "GET /authorize HTTP/1.1\r\noauth_token: " +
                                      access_token("", "") + "\r\n\r\n")
                  .status,
              "401 ERROR");
    EXPECT_EQ(http_exchange(port, "GET /hello HTTP/1.1\r\n\r\n").status, "200 OK");
}

TEST_F(AppDelegateTest, EndReportsNeverTakeTheCountBelowZero) {
    home.write_settings("[settings]\nprivatePort=70000\n");  // cannot listen: the start goes on
    launch();
    EXPECT_FALSE(on_main([&] { return delegate->isServing(); }));
    main_loop.post_and_wait([&] {
        delegate->didLogAccess("HelloWorld", "");
        EXPECT_EQ(delegate->runningRequests(), 0u);
        delegate->didLogAccess("ImageServlet", "/thumbnail_image");
        delegate->didLogAccess("ImageServlet", "/fs_scan_file_list");
        EXPECT_EQ(delegate->runningRequests(), 2u);
        EXPECT_EQ(delegate->statusTitle(), "/fs_scan_file_list");
        delegate->didLogAccess("ImageServlet", "");
        delegate->didLogAccess("ImageServlet", "");
        delegate->didLogAccess("ImageServlet", "");
        EXPECT_EQ(delegate->runningRequests(), 0u);
        EXPECT_EQ(delegate->statusTitle(), "going idle");
    });
}

TEST(DesktopNotifier, ShowsEveryNoticeFromAnyThreadOnItsOwnThread) {
    std::mutex mutex;
    std::vector<std::tuple<std::string, std::string, bool>> shown;
    std::set<std::thread::id> threads;
    std::promise<void> all;
    constexpr int count = 20;
    {
        platform::desktop_notifier notifier(
            std::chrono::milliseconds(1),
            [&](const std::string& title, const std::string& text, bool sound) {
                std::lock_guard lock(mutex);
                shown.emplace_back(title, text, sound);
                threads.insert(std::this_thread::get_id());
                if (shown.size() == count) all.set_value();
                return shown.size() % 2 == 0;  // some fall back to the log
            });
        std::vector<std::thread> callers;
        for (int t = 0; t < 4; ++t) {
            callers.emplace_back([&, t] {
                for (int i = 0; i < count / 4; ++i) {
                    notifier.post_user_notification("T" + std::to_string(t), std::to_string(i),
                                                    i % 2);
                }
            });
        }
        for (auto& c : callers) c.join();
        all.get_future().wait();
    }
    EXPECT_EQ(shown.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_FALSE(threads.count(std::this_thread::get_id()));
}

TEST(DesktopNotifier, NoticesStillWaitingAreDroppedAtTheEnd) {
    std::atomic<int> shown{0};
    {
        platform::desktop_notifier notifier(std::chrono::hours(1), [&](auto&, auto&, bool) {
            ++shown;
            return true;
        });
        notifier.post_user_notification("Server Status", "Ready", false);
    }
    EXPECT_EQ(shown.load(), 0);
}

}  // namespace
}  // namespace osb::test
