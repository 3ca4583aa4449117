// The application delegate with fakes for the mapping, the publication, the fetches, the
// login items and the clock: the launch, the restarts at each mapping report, the quit, the
// access reports, the hourly refresh and update check, and every menu action through the
// control commands. The HTTP server is real, on loopback.
#include "app/app_delegate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <set>
#include <thread>

#include "app/control_commands.h"
#include "app/platform/desktop_notifier.h"
#include "foundation/log_recorder.h"
#include "server/protocol/access_token.h"
#include "tests/app/app_fixture.h"
#include "tests/app/fakes.h"
#include "tests/common/loopback_stubs.h"
#include "tests/server/http_client.h"

namespace osb::test {
namespace {

using namespace std::chrono_literals;
using notices = std::vector<std::tuple<std::string, std::string, bool>>;

// Builds one AppDelegate on a real run_loop with every outside service faked. The mapper,
// publisher and page fakes write into the shared call_log, so tests compare its entries to learn
// which calls happened and in what order. SetUp starts the loop, and every touch of the delegate
// goes through post_and_wait so that it runs on the loop's thread.
class AppDelegateTest : public ::testing::Test {
  protected:
    void SetUp() override { EXPECT_TRUE(main_loop.start()); }
    void TearDown() override {
        // A request still held by launch_holding_requests is let go first, so its data source call
        // returns and the client thread can be joined.
        if (client.joinable()) release_held_request();
        // Reports still queued name the delegate: the loop ends before it goes, inside a task
        // of its own, so that no result still being applied there meets it going.
        if (!main_loop.post_and_wait([&] { main_loop.quit(); })) main_loop.quit();
        // The delegate is destroyed on the test thread only after the loop has ended.
        delegate.reset();
    }

    // Each call builds fresh Services from the fixture's fakes and the given data source, so a
    // test may reset the delegate on the loop and launch again.
    void launch(osb::data_source_handler data_source = {}) {
        AppDelegate::Services services;
        services.notifier = notifier;
        services.credentials = std::make_unique<file_credential_store>(home.data_folder());
        services.dataSource = std::move(data_source);
        services.settingsPath = home.settings_path();
        services.listenAddress = "127.0.0.1";
        services.listenPort = listen_port;
        // The factory logs the gateway read from the settings and returns a fake sharing
        // mapper_control, so the test can emit reports into whichever mapper the delegate made.
        services.makeMapper = [log = log, control = mapper](const app_settings& settings) {
            log->add("make gateway=" + settings.nat_gateway);
            return std::make_unique<fake_mapper>(log, control);
        };
        services.publisher = std::make_unique<fake_publisher>(log);
        services.fetcher = fetcher;
        services.loginItems = std::make_unique<fake_login_items>(start_at_login);
        services.pages = std::make_unique<fake_pages>(log);
        services.timers = clock;
        services.hostAddresses = [] {
            return std::vector<std::string>{"127.0.0.1", "::1", "192.168.1.20"};
        };
        // No launch pause, so nothing waits on a real timer.
        services.launchPause = 0ms;
        EXPECT_TRUE(main_loop.post_and_wait([&] {
            delegate = std::make_unique<AppDelegate>(main_loop, std::move(services));
            delegate->applicationWillFinishLaunching();
        }));
    }
    template <class F>
    auto on_main(F f) {
        // out is value-initialised, so when the post fails the result is false, 0 or an empty
        // string rather than garbage.
        decltype(f()) out{};
        EXPECT_TRUE(main_loop.post_and_wait([&] { out = f(); }));
        return out;
    }
    control_reply ctl(const control_request& words) {
        // Runs a control command on the main loop the way the command interface would.
        return on_main([&] { return run_control_command(*delegate, words); });
    }
    void advance(timer_source::duration length) {
        // The fake clock moves inside a main-loop task, so any timer it fires runs on the loop
        // thread.
        EXPECT_TRUE(main_loop.post_and_wait([&] { clock->advance(length); }));
    }
    // Waits (bounded) until the condition holds on the main loop.
    template <class F>
    bool eventually(F condition) {
        // At most 1000 polls 10 ms apart, roughly ten seconds, before the condition is given up.
        for (int i = 0; i < 1000; ++i) {
            if (on_main(condition)) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    std::string settings_with(const std::string& extra) {
        // Each settings file begins with the fixture's private port, so log and status texts can
        // name it.
        return "[settings]\nprivatePort=" + std::to_string(private_port) + "\n" + extra;
    }
    // The port the server listens on now; 0 when not serving.
    int serving_port() {
        return on_main([&] { return delegate->listeningPort(); });
    }
    // A folder listing request with the token.
    static std::string data_request(const std::string& token) {
        // A listing of "/" whose fields are joined by "&26".
        std::string body = "datasign=s&26path=/";
        return "POST /fs_scan_file_list HTTP/1.1\r\noauth_token: " + token +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    // The data source holds a request until release_held_request() (at most ten seconds),
    // then answers "files=".
    void launch_holding_requests() {
        // The handler signals entered, then blocks on released for up to ten seconds, so a test
        // can act while a request is inside the data source.
        launch([this](data_source_request& request, const data_switches&) {
            entered.set_value();
            released.wait_for(10s);
            request.datasign = "s";
            request.answer = "files=";
            return 1;
        });
    }
    // Sends one data request (login alice/pw) on a thread of its own; true once it is held.
    bool send_held_request() {
        // The port is read on the test thread before the client thread starts, since serving_port
        // must post to the main loop.
        client = std::thread([this, port = serving_port()] {
            held_answer = http_exchange(port, data_request(access_token("alice", "pw")));
        });
        // entered and release are one-shot promises, so each test can hold a single request only.
        return entered.get_future().wait_for(10s) == std::future_status::ready;
    }
    void release_held_request() {
        release.set_value();
        client.join();
    }

    // Gives each test its own settings file and data folder.
    temp_home home;
    // The private port of the settings, which the mapping, the announcement and the status
    // name; the server listens on a port of its own (listen_port, 0: a free one), so that
    // tests running side by side never meet on a port. Without listen_port it listens on the
    // private port.
    int private_port = 18231;
    std::optional<int> listen_port = 0;
    // Shared pointers let the fakes and the test see the same state after Services is moved into
    // the delegate.
    std::shared_ptr<recording_notifier> notifier = std::make_shared<recording_notifier>();
    std::shared_ptr<call_log> log = std::make_shared<call_log>();
    std::shared_ptr<mapper_control> mapper = std::make_shared<mapper_control>();
    std::shared_ptr<fake_fetcher> fetcher = std::make_shared<fake_fetcher>();
    // Shared with fake_login_items; the test flips it to stand for a change made outside the
    // delegate.
    std::shared_ptr<bool> start_at_login = std::make_shared<bool>(false);
    std::shared_ptr<fake_clock> clock = std::make_shared<fake_clock>();
    run_loop main_loop;
    std::unique_ptr<AppDelegate> delegate;
    std::promise<void> entered;
    std::promise<void> release;
    // Shared so the data source thread can wait on it while the test keeps release to set.
    std::shared_future<void> released = release.get_future().share();
    std::thread client;
    // Written by the client thread and read only after it is joined.
    http_answer held_answer;
};

// With no login configured the delegate makes no mapper: the only log entry is the publication on
// the private port. The server still starts and refuses authorize, even for an empty user and
// password.
TEST_F(AppDelegateTest, WithoutALoginNoMappingIsAskedAndEveryoneIsRefused) {
    home.write_settings(settings_with(""));
    launch();
    EXPECT_TRUE(on_main([&] { return delegate->isServing(); }));
    const int port = serving_port();
    EXPECT_GT(port, 0);
    EXPECT_EQ(log->entries(),
              (std::vector<std::string>{"publish " + std::to_string(private_port)}));
    EXPECT_EQ(http_exchange(port, "GET /authorize HTTP/1.1\r\noauth_token: " +
                                      access_token("", "") + "\r\n\r\n")
                  .status,
              "401 ERROR");
    std::string status = on_main([&] { return delegate->statusText(); });
    EXPECT_NE(status.find("! Login needed"), std::string::npos) << status;
    // Row 1 says so in place of its own title, until a login is set.
    EXPECT_NE(status.find("\n  Login needed: choose User Name & Password...\n"), std::string::npos)
        << status;
    // Its own title goes on underneath: the refused request's end report.
    EXPECT_EQ(on_main([&] { return delegate->statusTitle(); }), "going idle");
    EXPECT_NE(status.find("  Private TCP Port: " + std::to_string(private_port) + "\n"),
              std::string::npos);
    EXPECT_NE(status.find("  Private IP Address: 192.168.1.20\n"), std::string::npos);
    // Public TCP Port shows 8080 though the settings name none.
    EXPECT_NE(status.find("  Public TCP Port: 8080\n"), std::string::npos);
}

// With a login and mapping on, launching only makes and opens the mapping; the server waits for
// the mapper's first report before it starts.
TEST_F(AppDelegateTest, EachMappingReportRestartsTheServerAndQuitClosesTheMapping) {
    home.write_settings(settings_with(
        "publicPort=9090\nserverUserName=alice\nserverPassword=secret\nnatGateway=10.0.0.1\n"));
    launch([](data_source_request& request, const data_switches&) {
        request.datasign = "s";
        request.answer = "files=";
        return 0;
    });
    // The login is read (and the password moved) before the mapping is opened; no server yet.
    EXPECT_EQ(read_file(home.data_folder() + "/server-password-digest"), md5_hex("secret"));
    EXPECT_EQ(read_file(home.settings_path()).find("secret"), std::string::npos);
    EXPECT_EQ(log->entries(), (std::vector<std::string>{"make gateway=10.0.0.1",
                                                        "open " + std::to_string(private_port) +
                                                            " 9090"}));
    EXPECT_FALSE(on_main([&] { return delegate->isServing(); }));

    fetcher->set("http://203.0.113.7:9191", "<html>404</html>");
    log->clear();
    mapper->emit({0, true, "203.0.113.7", 9191});
    ASSERT_TRUE(eventually([&] { return delegate->isServing(); }));
    EXPECT_EQ(on_main([&] { return delegate->publicPort(); }), 9191);
    ASSERT_TRUE(eventually(
        [&] { return delegate->accessInternet() == "Server accessible from the internet"; }));
    EXPECT_EQ(on_main([&] { return delegate->externalIPAddress(); }), "203.0.113.7");
    EXPECT_EQ(log->entries(),
              (std::vector<std::string>{"publish " + std::to_string(private_port)}));
    http_answer data =
        http_exchange(serving_port(), data_request(access_token("alice", "secret")));
    // The body is a four-byte prefix followed by the handler's datasign and answer.
    EXPECT_EQ(data.body, std::string("\x01\x00\x00\x00", 4) + "sfiles=");

    // An error report: restarted, the public port kept; one hourly timer stands. The log
    // names the cause in words.
    log->clear();
    recording_log lines;
    // A failure report with code -7, no address and no port; the delegate logs its code and text.
    mapper->emit({-7, true, "", 0, "the router answered neither NAT-PMP nor UPnP"});
    // Two entries mark the restart: the publication is withdrawn, then published again.
    ASSERT_TRUE(eventually([&] { return log->entries().size() == 2; }));
    EXPECT_TRUE(
        lines.contains("Port mapping error -7: the router answered neither NAT-PMP nor UPnP"))
        << lines.text();
    EXPECT_EQ(log->entries(),
              (std::vector<std::string>{"withdraw", "publish " + std::to_string(private_port)}));
    EXPECT_EQ(on_main([&] { return delegate->publicPort(); }), 9191);
    EXPECT_TRUE(on_main([&] { return delegate->isServing(); }));
    advance(2s);  // the requests' delayed ends
    // The only pending timer left is the hourly one, so the restart added no second one.
    EXPECT_EQ(on_main([&] { return clock->pending(); }), 1u);
    EXPECT_EQ(http_exchange(serving_port(), "GET /hello HTTP/1.1\r\n\r\n").status, "200 OK");

    log->clear();
    // Quitting closes the mapping before withdrawing the publication, saves firstLaunch=false and
    // leaves no timer pending.
    EXPECT_TRUE(main_loop.post_and_wait([&] { delegate->applicationWillTerminate(); }));
    EXPECT_EQ(log->entries(), (std::vector<std::string>{"close", "withdraw"}));
    EXPECT_FALSE(on_main([&] { return delegate->isServing(); }));
    EXPECT_NE(read_file(home.settings_path()).find("firstLaunch=false"), std::string::npos);
    advance(2s);
    EXPECT_EQ(on_main([&] { return clock->pending(); }), 0u);
}

// Two ways the server starts without waiting for a mapping report: the mapper is made but cannot
// open, or portMapping=false means none is made. Either way hasMapper is false afterwards.
TEST_F(AppDelegateTest, MappingThatCannotOpenOrIsSwitchedOffStartsAtOnce) {
    struct row {
        const char* extra;
        bool open_succeeds;
        std::vector<std::string> calls;
    } rows[] = {
        {"serverUserName=a\nserverPassword=p\n", false, {"make gateway=", "open"}},
        {"serverUserName=a\nserverPassword=p\nportMapping=false\n", true, {}},
    };
    for (const auto& r : rows) {
        home.write_settings(settings_with(r.extra));
        mapper->open_succeeds = r.open_succeeds;
        log->clear();
        launch();
        EXPECT_TRUE(on_main([&] { return delegate->isServing(); })) << r.extra;
        EXPECT_FALSE(on_main([&] { return delegate->hasMapper(); })) << r.extra;
        std::vector<std::string> calls;
        // Only make and open entries are kept, with the open entry's ports dropped, since those
        // follow the settings.
        for (const std::string& entry : log->entries()) {
            if (entry.rfind("open ", 0) == 0) calls.push_back("open");
            if (entry.rfind("make", 0) == 0) calls.push_back(entry);
        }
        EXPECT_EQ(calls, r.calls) << r.extra;
        // Reset on the loop so the next row can launch a new delegate.
        EXPECT_TRUE(main_loop.post_and_wait([&] { delegate.reset(); }));
    }
}

TEST_F(AppDelegateTest, APrivatePortThatCannotBeBoundSaysErrorAndPublishesNothing) {
    // port_holder keeps a port bound; with listen_port cleared the server tries that private port
    // and fails to bind it.
    port_holder taken;
    private_port = taken.port();
    listen_port.reset();
    home.write_settings(settings_with("portMapping=false\n"));
    launch();
    EXPECT_FALSE(on_main([&] { return delegate->isServing(); }));
    // A single notice, Server Status with the text Error and no sound; nothing was published.
    EXPECT_EQ(notifier->posted(), (notices{{"Server Status", "Error", false}}));
    EXPECT_TRUE(log->entries().empty());
    std::string status = on_main([&] { return delegate->statusText(); });
    EXPECT_NE(status.find("! Not serving"), std::string::npos) << status;
    // Row 1 names the port and why; a missing login waits behind it.
    const std::string not_serving =
        "Not serving: port " + std::to_string(private_port) + " is in use";
    EXPECT_EQ(on_main([&] { return delegate->menu().notice(); }), not_serving);
    EXPECT_NE(status.find("\n  " + not_serving + "\n"), std::string::npos) << status;
    EXPECT_NE(status.find("(it is in use)"), std::string::npos) << status;
    // The splash still becomes ready though the server is down.
    EXPECT_TRUE(on_main([&] { return delegate->splashReady(); }));
}

// An access report with a path counts a request as begun and shows the path as the title; one with
// an empty path is an end, which shows going idle at once, while the running count drops only
// after the clock passes the delayed end.
TEST_F(AppDelegateTest, AccessReportsDriveTheStatusRowAndIcon) {
    home.write_settings(settings_with(""));
    launch();
    EXPECT_TRUE(main_loop.post_and_wait([&] {
        delegate->didLogAccessInServlet("HelloWorld", "");
        EXPECT_EQ(delegate->statusTitle(), "going idle");
        clock->advance(2s);
        EXPECT_EQ(delegate->runningRequests(), 0u);
        delegate->didLogAccessInServlet("ImageServlet", "/thumbnail_image");
        delegate->didLogAccessInServlet("ImageServlet", "/fs_scan_file_list");
        EXPECT_EQ(delegate->runningRequests(), 2u);
        // The title follows the latest begun request.
        EXPECT_EQ(delegate->statusTitle(), "/fs_scan_file_list");
        // With requests running the icon image is Status1; idle it is Status.
        EXPECT_EQ(delegate->menu().icon().image(), "Status1");
        delegate->didLogAccessInServlet("ImageServlet", "");
        EXPECT_EQ(delegate->statusTitle(), "going idle");
        // A restart while one is running: idle at once, and its late end changes nothing.
        delegate->startServerOfficial();
        EXPECT_EQ(delegate->statusTitle(), "Waiting");
        EXPECT_EQ(delegate->runningRequests(), 0u);
        EXPECT_EQ(delegate->menu().icon().image(), "Status");
        delegate->didLogAccessInServlet("ImageServlet", "");
        clock->advance(2s);
        EXPECT_EQ(delegate->runningRequests(), 0u);
        EXPECT_FALSE(delegate->menu().icon().animating());
    }));
    // Real requests report through the main loop.
    EXPECT_EQ(http_exchange(serving_port(), "GET /hello?name=x HTTP/1.1\r\n\r\n").status,
              "200 OK");
    EXPECT_TRUE(eventually([&] { return delegate->statusTitle() == "going idle"; }));
}

// A task blocks the main loop while four threads send forty greetings; all are answered though the
// loop cannot run, so the server answers without the loop and its reports queue until the loop is
// let go.
TEST_F(AppDelegateTest, GreetingsAreAnsweredWhileTheMainLoopIsHeldAndCountedInOneGo) {
    home.write_settings(settings_with(""));
    launch();
    const int port = serving_port();
    const std::size_t idle_timers = on_main([&] { return clock->pending(); });
    // The main loop is held inside a task while a crowd greets.
    std::promise<void> held;
    std::promise<void> let_go;
    // held signals that the loop is inside the task, and go keeps it there until let_go is set.
    EXPECT_TRUE(main_loop.post([&held, go = let_go.get_future().share()] {
        held.set_value();
        go.wait();
    }));
    held.get_future().wait();
    constexpr int greetings = 40;
    std::atomic<int> answered{0};
    std::vector<std::thread> crowd;
    for (int c = 0; c < 4; ++c) {
        crowd.emplace_back([&] {
            for (int i = 0; i < greetings / 4; ++i) {
                if (http_exchange(port, "GET /hello?name=x HTTP/1.1\r\n\r\n").status == "200 OK")
                    ++answered;
            }
        });
    }
    for (std::thread& t : crowd) t.join();
    EXPECT_EQ(answered.load(), greetings);
    // A refused request reports an end without a begin.
    EXPECT_EQ(http_exchange(port, "GET /authorize HTTP/1.1\r\noauth_token: x\r\n\r\n").status,
              "401 ERROR");
    let_go.set_value();
    // Every request counted; their ends wait on one timer beside the animation's.
    EXPECT_EQ(on_main([&] { return delegate->runningRequests(); }), unsigned(greetings));
    EXPECT_EQ(on_main([&] { return delegate->statusTitle(); }), "going idle");
    EXPECT_TRUE(on_main([&] { return delegate->menu().icon().animating(); }));
    EXPECT_EQ(on_main([&] { return clock->pending(); }), idle_timers + 2);
    // 1.5 s passes the delayed ends, so the count drops to zero and the animation stops.
    advance(1500ms);
    EXPECT_EQ(on_main([&] { return delegate->runningRequests(); }), 0u);
    EXPECT_FALSE(on_main([&] { return delegate->menu().icon().animating(); }));
    EXPECT_EQ(on_main([&] { return delegate->menu().icon().image(); }), "Status");
    // Back to exactly the timers pending before the crowd.
    EXPECT_EQ(on_main([&] { return clock->pending(); }), idle_timers);
}

TEST_F(AppDelegateTest, ARequestStillRunningWhenTheDelegateGoesReportsToNobody) {
    home.write_settings(
        settings_with("portMapping=false\nserverUserName=alice\nserverPassword=pw\n"));
    launch_holding_requests();
    ASSERT_TRUE(send_held_request());
    // The delegate goes on the main loop while the request runs; the request's end report
    // reaches the loop after it.
    EXPECT_TRUE(main_loop.post([&] { delegate.reset(); }));
    release_held_request();
    // An empty task waits behind everything queued before it, including the late end report.
    EXPECT_TRUE(main_loop.post_and_wait([] {}));
    EXPECT_FALSE(delegate);
}

// A mapping report arriving while a request runs starts a restart that waits for that request
// before the new server listens.
TEST_F(AppDelegateTest, ARequestRunningAtARestartFinishesBeforeTheNewServerStarts) {
    home.write_settings(settings_with("serverUserName=alice\nserverPassword=pw\n"));
    launch_holding_requests();
    mapper->emit({0, true, "", 9191});
    ASSERT_TRUE(eventually([&] { return delegate->isServing(); }));
    ASSERT_TRUE(send_held_request());
    log->clear();
    mapper->emit({0, true, "", 9192});
    // The restart has begun (the announcement is withdrawn) and waits for the request.
    for (int i = 0; i < 1000 && log->entries().empty(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(log->entries(), (std::vector<std::string>{"withdraw"}));
    release_held_request();
    // The held request gets its full answer from the old server.
    EXPECT_EQ(held_answer.status, "200 OK");
    EXPECT_EQ(held_answer.body, std::string("\x01\x00\x00\x00", 4) + "sfiles=");
    // The new server then starts with the second report's port.
    ASSERT_TRUE(eventually([&] { return delegate->publicPort() == 9192 && delegate->isServing(); }));
}

// Launch fetches the check page, probes reachability on 8080 and reads the feed; build 2 counts as
// newer, so the version row is enabled and says an update is available.
TEST_F(AppDelegateTest, HourlyRefreshAndUpdateCheckRewriteTheMenu) {
    home.write_settings(settings_with("addressCheckHost=check.test\nmakerHost=maker.test\n"));
    const std::string feed = "http://maker.test/download/KestrelviewServerUpdate.xml";
    fetcher->set("http://check.test/cgi-bin/check_ip.cgi", "Current IP Address: 198.51.100.4<");
    fetcher->set("http://198.51.100.4:8080", "<html>404</html>");
    fetcher->set(feed, "<version>1.0.0</version><build>2</build>");
    launch();
    ASSERT_TRUE(eventually([&] { return delegate->externalIPAddress() == "198.51.100.4"; }));
    EXPECT_EQ(on_main([&] { return delegate->accessInternet(); }),
              "Server accessible from the internet");
    ASSERT_TRUE(eventually([&] { return delegate->menu().at(status_menu::version).enabled; }));
    EXPECT_EQ(on_main([&] { return delegate->menu().at(status_menu::version).title; }),
              "Version:1.0.0 (1) - Update available here...");
    // The update command opens the product page through fake_pages, which logs it.
    control_reply update = ctl({"update"});
    EXPECT_TRUE(update.ok);
    EXPECT_EQ(log->entries().back(), "open page http://maker.test/kestrelview");

    // An hour later: a new address, and the feed no longer announces anything newer.
    fetcher->set("http://check.test/cgi-bin/check_ip.cgi", "Address: 198.51.100.9");
    fetcher->set(feed, "<version>1.0.0</version><build>1</build>");
    // 3599 s is one second short of the hour, so the address stays; the next second brings the
    // refresh and a new update check.
    advance(3599s);
    EXPECT_EQ(on_main([&] { return delegate->externalIPAddress(); }), "198.51.100.4");
    advance(1s);
    ASSERT_TRUE(eventually([&] {
        return delegate->menu().at(status_menu::public_address_row).title ==
               "Public IP Address: 198.51.100.9";
    }));
    EXPECT_EQ(on_main([&] { return delegate->accessInternet(); }),
              "Server not accessible from the internet");
    ASSERT_TRUE(eventually([&] { return !delegate->menu().at(status_menu::version).enabled; }));
    EXPECT_EQ(on_main([&] { return delegate->menu().at(status_menu::version).title; }),
              "Version:1.0.0 (1)");
    // With no update available the command fails.
    EXPECT_FALSE(ctl({"update"}).ok);
}

// The fetcher holds the reachability probe; status and control commands still answer, so waiting
// on the probe does not block the main loop.
TEST_F(AppDelegateTest, TheMenuAnswersWhileTheReachabilityProbeWaits) {
    home.write_settings(settings_with("addressCheckHost=check.test\n"));
    fetcher->set("http://check.test/cgi-bin/check_ip.cgi", "Address: 198.51.100.4");
    fetcher->set("http://198.51.100.4:8080", "<html>404</html>");
    fetcher->hold("http://198.51.100.4:8080");
    launch();
    ASSERT_TRUE(eventually([&] { return delegate->isServing(); }));
    ASSERT_TRUE(fetcher->wait_until_held());
    // The main loop is free: the status answers, showing the probe under way.
    std::string status = on_main([&] { return delegate->statusText(); });
    EXPECT_NE(status.find("  Server access from the internet: checking...\n"), std::string::npos)
        << status;
    // A switch change is carried out while the probe still waits.
    EXPECT_EQ(ctl({"support-writing", "off"}).text, "Support Writing: off\n");
    fetcher->release();
    ASSERT_TRUE(eventually(
        [&] { return delegate->accessInternet() == "Server accessible from the internet"; }));
    EXPECT_NE(
        on_main([&] { return delegate->statusText(); }).find("  Public IP Address: 198.51.100.4\n"),
        std::string::npos);
}

// Rows run in order and later ones depend on earlier ones: 9099 set early shows again near the
// end, the login starts empty and is then set, and each switch ends in the state the checks below
// read.
TEST_F(AppDelegateTest, ControlCommandsCarryOutTheMenuActions) {
    home.write_settings(settings_with("publicPort=9090\n"));
    launch();
    const int port = serving_port();
    // Only a part of each reply is checked, with the words and the full reply printed on failure.
    struct row {
        control_request words;
        bool ok;
        const char* reply;  // a part of the reply
    } rows[] = {
        {{"public-port"}, true, "Custom Public Port\nCustom Port: 9090\n"},
        {{"public-port", "9099"}, true, "You need to restart the server to apply this change."},
        {{"public-port", "0"}, false, "1 to 65535"},
        {{"public-port", "70000"}, false, "1 to 65535"},
        {{"private-port", "abc"}, false, "1 to 65535"},
        {{"private-port", "8123"}, true, "Custom Private Port\nYou need to restart"},
        {{"private-port"}, true, "Custom Port: 8123"},
        {{"read-folder-thumbnail"}, true, "Read Folder Thumbnail: off"},
        {{"support-writing"}, true, "Support Writing: off"},
        {{"support-writing"}, true, "Support Writing: on"},
        {{"start-at-login"}, true, "system startup: on"},
        // The switches also take the state wanted; setting it twice keeps it.
        {{"support-writing", "off"}, true, "Support Writing: off"},
        {{"support-writing", "off"}, true, "Support Writing: off"},
        {{"support-writing", "on"}, true, "Support Writing: on"},
        {{"read-folder-thumbnail", "on"}, true, "Read Folder Thumbnail: on"},
        {{"read-folder-thumbnail", "off"}, true, "Read Folder Thumbnail: off"},
        {{"start-at-login", "off"}, true, "system startup: off"},
        {{"start-at-login", "on"}, true, "system startup: on"},
        {{"start-at-login", "on"}, true, "system startup: on"},
        {{"support-writing", "maybe"}, false, "A switch takes \"on\" or \"off\"."},
        {{"support-writing", "on", "off"}, false, "usage"},
        {{"help"}, true, "help-page                 open the help page"},
        {{"help-page"}, false, "makerHost"},
        {{"update"}, false, "No update"},
        {{"login"}, true, "Authentification\nUser Name: \npassword: (none)"},
        {{"set-login", "alice"}, false, "usage"},
        {{"set-login", "alice", ""}, false, "An empty password is refused"},
        {{"login"}, true, "User Name: \npassword: (none)"},
        {{"set-login", "alice", "pw"}, true, "Username and Password\nChanged"},
        {{"login"}, true, "User Name: alice\npassword: ******** (set)"},
        {{"public-port"}, true, "Custom Port: 9099\n"},
        {{"status", "extra"}, false, "usage"},
        {{"frobnicate"}, false, "Unknown command"},
        {{}, false, "usage"},
    };
    for (const auto& r : rows) {
        control_reply reply = ctl(r.words);
        std::string words;
        for (const auto& w : r.words) words += w + " ";
        EXPECT_EQ(reply.ok, r.ok) << words << reply.text;
        EXPECT_NE(reply.text.find(r.reply), std::string::npos) << words << reply.text;
    }
    // The stored settings keep the ports and user name set by the rows, while the password exists
    // only as a digest.
    app_settings stored = read_settings(home.settings_path());
    EXPECT_EQ(stored.public_port, 9099);
    EXPECT_EQ(stored.private_port, 8123);
    EXPECT_EQ(stored.user_name, "alice");
    EXPECT_EQ(read_file(home.data_folder() + "/server-password-digest"), md5_hex("pw"));
    EXPECT_EQ(read_file(home.settings_path()).find("pw\n"), std::string::npos);
    data_switches switches = on_main([&] { return delegate->settings()->switches(); });
    // read-folder-thumbnail's last row left it off and support-writing's left it on.
    EXPECT_FALSE(switches.read_folder_thumbnail);
    EXPECT_TRUE(switches.support_writing);
    EXPECT_TRUE(*start_at_login);
    // The running server keeps its port until the next start.
    EXPECT_EQ(on_main([&] { return delegate->listeningPort(); }), port);
    // The login takes effect with the next request, and the mapping held back is asked now.
    EXPECT_EQ(http_exchange(port, "GET /authorize HTTP/1.1\r\noauth_token: " +
                                      access_token("alice", "pw") + "\r\n\r\n")
                  .status,
              "200 OK");
    // Setting the login made the delegate create the mapper it had held back at launch.
    EXPECT_TRUE(on_main([&] { return delegate->hasMapper(); }));
    // Launch's Ready, then one notice for each change, in the order the rows made them.
    EXPECT_EQ(notifier->posted(), (notices{{"Server Status", "Ready", false},
                                           {"Custom Public Port", "Changed", false},
                                           {"Custom Private Port", "Changed", false},
                                           {"Username and Password", "Changed", false}}));

    // A change made elsewhere shows in the status.
    *start_at_login = false;
    std::string status = on_main([&] { return delegate->statusText(); });
    EXPECT_NE(status.find("[ ] Start Kestrelview Server on system startup"), std::string::npos);
    EXPECT_NE(status.find("[ ] Read Folder Thumbnail"), std::string::npos);
    // With a login set, the status has no Login needed line and the menu no notice.
    EXPECT_EQ(status.find("Login needed"), std::string::npos);
    EXPECT_EQ(on_main([&] { return delegate->menu().notice(); }), "");

    control_reply quit = ctl({"quit"});
    EXPECT_TRUE(quit.ok);
    // quit ended the main loop, so later posts are refused.
    EXPECT_FALSE(main_loop.post([] {}));  // the loop has ended
}

// Built with only settings, login items and timers, so the row is set from the login items at
// construction; the fake reports on demand and fails every switch with its given text.
TEST_F(AppDelegateTest, RowTwentyFollowsTheLoginItemsAndAFailedSwitchSaysWhy) {
    home.write_settings(settings_with("serverUserName=alice\nserverPassword=pw\n"));
    *start_at_login = true;
    auto items = std::make_unique<fake_login_items>(
        start_at_login, "The user unit is missing.\nInstall it first.\n");
    fake_login_items* reports = items.get();
    auto row_twenty = [&] {
        return on_main([&] { return delegate->menu().at(status_menu::start_at_login).checked; });
    };
    AppDelegate::Services services;
    services.settingsPath = home.settings_path();
    services.loginItems = std::move(items);
    services.timers = clock;
    EXPECT_TRUE(main_loop.post_and_wait(
        [&] { delegate = std::make_unique<AppDelegate>(main_loop, std::move(services)); }));
    // Set at once, then following the reports of changes made elsewhere.
    EXPECT_TRUE(row_twenty());
    *start_at_login = false;
    // report() tells the delegate the login items changed elsewhere; the row follows on the main
    // loop.
    reports->report();
    EXPECT_TRUE(
        eventually([&] { return !delegate->menu().at(status_menu::start_at_login).checked; }));
    *start_at_login = true;
    reports->report();
    EXPECT_TRUE(
        eventually([&] { return delegate->menu().at(status_menu::start_at_login).checked; }));
    // loginItem toggles the mark alone.
    EXPECT_TRUE(main_loop.post_and_wait([&] { delegate->loginItem(); }));
    EXPECT_FALSE(row_twenty());
    // The login item itself stays on.
    EXPECT_TRUE(*start_at_login);
    // A switch that fails: the state, the reason and the next step.
    control_reply off = ctl({"start-at-login", "off"});
    EXPECT_FALSE(off.ok);
    // The reply gives the state still in force, then the fake's reason and next step.
    EXPECT_EQ(off.text,
              "Start Kestrelview Server on system startup: on\nThe user unit is missing.\n"
              "Install it first.\n");
    // After the failed switch the row shows the real state again, on, though loginItem had cleared
    // it.
    EXPECT_TRUE(row_twenty());
}

// Four threads post twenty notices between them; each is shown, all on one thread that is neither
// a caller nor the test thread.
TEST(DesktopNotifier, ShowsEveryNoticeFromAnyThreadOnItsOwnThread) {
    std::mutex mutex;
    std::vector<std::tuple<std::string, std::string, bool>> shown;
    std::set<std::thread::id> threads;
    std::promise<void> all;
    constexpr int count = 20;
    {
        // With a 1 ms duration the notices are shown promptly; the hour in the next test keeps
        // them waiting.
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
                    std::string title(1, 'T');
                    title += std::to_string(t);
                    notifier.post_user_notification(title, std::to_string(i), i % 2);
                }
            });
        }
        for (auto& c : callers) c.join();
        // Waits until all twenty are shown before the notifier is destroyed at the block's end.
        ASSERT_EQ(all.get_future().wait_for(10s), std::future_status::ready);
    }
    EXPECT_EQ(shown.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_FALSE(threads.count(std::this_thread::get_id()));
}

// A notice still waiting on the hour-long duration when the notifier is destroyed is never shown.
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

// startServerCPP replaces the running server with a core one on the private port; the handler
// records the most calls ever running at once.
TEST_F(AppDelegateTest, TheCoreFrontEndStartsWithTheFakesAndServesOneAtATime) {
    home.write_settings(
        settings_with("portMapping=false\nserverUserName=alice\nserverPassword=pw\n"));
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    launch([&](data_source_request& request, const data_switches&) {
        const int now = ++inside;
        int seen = most.load();
        // Raises most to the current overlap, retrying when another thread changed it first.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(10ms);  // widens any overlap; no timing is checked
        --inside;
        request.datasign = "s";
        request.answer = "files=" + request.command;
        return 1;
    });
    ASSERT_TRUE(on_main([&] { return delegate->isServing(); }));
    log->clear();
    const std::size_t notices_before = notifier->posted().size();
    EXPECT_TRUE(main_loop.post_and_wait([&] { delegate->startServerCPP(); }));
    // The running server made way; the core one listens on the private port.
    EXPECT_FALSE(on_main([&] { return delegate->isServing(); }));
    const int port = on_main([&] { return delegate->coreListeningPort(); });
    EXPECT_GT(port, 0);
    // The switch withdraws the old publication and publishes the private port again.
    EXPECT_EQ(log->entries(),
              (std::vector<std::string>{"withdraw", "publish " + std::to_string(private_port)}));
    const notices posted = notifier->posted();
    ASSERT_EQ(posted.size(), notices_before + 1);
    EXPECT_EQ(posted.back(), std::make_tuple(std::string("Server Status"), std::string("Ready"), false));
    EXPECT_EQ(on_main([&] { return delegate->statusTitle(); }), "Waiting");

    // The name is escaped in the greeting page, so "<i>" shows as text.
    EXPECT_EQ(http_exchange(port, "GET /hello?name=<i> HTTP/1.1\r\n\r\n").body,
              "<html><body><p>Hello &lt;i&gt;, how are you?</p></body></html>");
    EXPECT_EQ(http_exchange(port, "GET /authorize HTTP/1.1\r\noauth_token: " +
                                      access_token("alice", "pw") + "\r\n\r\n")
                  .status,
              "200 OK");
    // A wrong password is refused before the data source is called.
    EXPECT_EQ(http_exchange(port, data_request(access_token("alice", "x"))).status, "401 ERROR");
    std::vector<std::thread> clients;
    std::vector<http_answer> answers(6);
    // Six concurrent requests, each answered with the command name the handler put after "files=".
    for (std::size_t i = 0; i < answers.size(); ++i) {
        clients.emplace_back(
            [&, i] { answers[i] = http_exchange(port, data_request(access_token("alice", "pw"))); });
    }
    for (auto& c : clients) c.join();
    for (const http_answer& a : answers) {
        EXPECT_EQ(a.body, std::string("\x01\x00\x00\x00", 4) + "sfiles=fs_scan_file_list");
    }
    // The peak stays at 1: the core server runs one data request at a time.
    EXPECT_EQ(most.load(), 1);
    // Started again, it answers again.
    EXPECT_TRUE(main_loop.post_and_wait([&] { delegate->startServerCPP(); }));
    EXPECT_EQ(http_exchange(on_main([&] { return delegate->coreListeningPort(); }),
                            "GET /hello HTTP/1.1\r\n\r\n")
                  .status,
              "200 OK");
}

}  // namespace
}  // namespace osb::test
