// The platform services against loopback stand-ins: the NAT-PMP mapper with a fake router
// (its reports, changes, silence and the removal at close), libcurl against a small HTTP stub,
// and the control socket's request round trip.
#include <gtest/gtest.h>

#include <future>

#include "app/control_socket.h"
#include "app/platform/curl_fetcher.h"
#include "app/platform/nat_port_mapper.h"
#include "tests/app/app_fixture.h"
#include "tests/common/loopback_stubs.h"

namespace osb::test {
namespace {

using namespace std::chrono_literals;

// The mapper's reports, gathered across its thread.
class report_list {
  public:
    // Called from the mapper's own thread through the change handler while the test thread reads,
    // so every access takes the lock.
    void add(const mapping_report& report) {
        std::lock_guard lock(mutex_);
        reports_.push_back(report);
    }
    // Returns a copy made under the lock, so callers can index and compare it without holding the
    // lock.
    std::vector<mapping_report> all() const {
        std::lock_guard lock(mutex_);
        return reports_;
    }
    // Waits (bounded) until at least `count` reports arrived.
    bool wait_for(std::size_t count) const {
        // 600 polls 20 ms apart bound the wait to about twelve seconds. It returns false on
        // timeout, so an ASSERT fails instead of the test hanging.
        for (int i = 0; i < 600; ++i) {
            if (all().size() >= count) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<mapping_report> reports_;
};

// The same twelve-second bounded poll as report_list::wait_for, for conditions other than a count
// of reports.
template <class F>
bool wait_until(F condition) {
    for (int i = 0; i < 600; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// Answer 0 maps 9000 and every later answer maps 9001, each with a two-second lifetime. Only the
// first two answers differ from the one before, so exactly two reports are expected however many
// renewals follow.
TEST(NatPortMapper, ReportsTheRoutersAnswerAndOnlyItsChanges) {
    natpmp_responder router("127.0.0.1");
    ASSERT_FALSE(router.gateway().empty());
    // Lifetimes of two seconds: renewed every second. The second answer maps another port;
    // the later ones repeat it.
    router.set_answers([](std::size_t request) {
        return natpmp_responder::mapping_answer{
            static_cast<std::uint16_t>(request == 0 ? 9000 : 9001), 2u};
    });
    report_list reports;
    platform::nat_port_mapper::options options;
    options.gateway = router.gateway();
    platform::nat_port_mapper mapper(options);
    ASSERT_TRUE(mapper.open(8000, 9000, [&](const mapping_report& r) { reports.add(r); }));
    // Report one comes from answer 0 (port 9000), report two from answer 1 (port 9001).
    ASSERT_TRUE(reports.wait_for(2));
    // Two more renewals that change nothing.
    ASSERT_TRUE(wait_until([&] { return router.mapping_requests().size() >= 4; }));
    // Closed only after at least four requests, so at least two renewals repeated 9001 without a
    // report. The removal request sent at close is the last one the router sees.
    mapper.close();
    std::vector<mapping_report> seen = reports.all();
    // Exactly two shows that the repeated 9001 answers produced no further reports.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (mapping_report{0, false, "127.0.0.1", 9000}));
    EXPECT_EQ(seen[1], (mapping_report{0, false, "127.0.0.1", 9001}));
    EXPECT_EQ(mapper.report(), seen[1]);
    auto requests = router.mapping_requests();
    EXPECT_EQ(requests.front().private_port, 8000);
    EXPECT_EQ(requests.front().public_port, 9000);
    // The first request asks for 3600 seconds, although the router grants only two.
    EXPECT_EQ(requests.front().lifetime, 3600u);
    EXPECT_EQ(requests.back().lifetime, 0u);  // the mapping is removed at close
}

TEST(NatPortMapper, ARepeatedAddressAnswerIsNotTakenForTheMapping) {
    natpmp_responder router("127.0.0.1");
    ASSERT_FALSE(router.gateway().empty());
    // The router answers the address request twice. The first report must still carry the mapped
    // port 9000, not anything taken from the extra address answer.
    router.answer_address_twice();
    report_list reports;
    platform::nat_port_mapper::options options;
    options.gateway = router.gateway();
    platform::nat_port_mapper mapper(options);
    ASSERT_TRUE(mapper.open(8000, 9000, [&](const mapping_report& r) { reports.add(r); }));
    ASSERT_TRUE(reports.wait_for(1));
    mapper.close();
    EXPECT_EQ(reports.all()[0], (mapping_report{0, false, "127.0.0.1", 9000}));
}

// A router that ignores both NAT-PMP and UPnP: the first report, an error in words, comes
// within three seconds, so the server is not held up.
TEST(NatPortMapper, ARouterSilentToBothProtocolsIsReportedWithinThreeSeconds) {
    // Passing true gives the silent router described above, which answers no request.
    natpmp_responder router("127.0.0.1", true);
    ASSERT_FALSE(router.gateway().empty());
    report_list reports;
    platform::nat_port_mapper::options options;
    options.gateway = router.gateway();
    options.upnp_interface = "127.0.0.1";  // the search goes out on loopback: nobody answers
    platform::nat_port_mapper mapper(options);
    // Timed from before open, so the measured wait includes open itself.
    const auto opened = std::chrono::steady_clock::now();
    ASSERT_TRUE(mapper.open(8000, 9000, [&](const mapping_report& r) { reports.add(r); }));
    ASSERT_TRUE(reports.wait_for(1));
    const auto waited = std::chrono::steady_clock::now() - opened;
    // The three-second bound leaves half a second beyond the 2.5 seconds named in the error text.
    EXPECT_LE(waited, 3s) << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()
                          << " ms";
    mapping_report first = reports.all()[0];
    EXPECT_NE(first.error, 0);
    EXPECT_EQ(first.error_text, "the router answered neither NAT-PMP (asked at " +
                                    router.gateway() + ") nor UPnP within 2.5 seconds");
    mapper.close();
}

TEST(NatPortMapper, ASilentRouterIsAnErrorWithinTheWait) {
    natpmp_responder router("127.0.0.1", true);
    ASSERT_FALSE(router.gateway().empty());
    report_list reports;
    platform::nat_port_mapper::options options;
    options.gateway = router.gateway();
    // A 300 ms budget shortens the mapper's wait, so its error report should arrive long before
    // wait_for gives up.
    options.budget = 300ms;
    options.upnp_interface = "127.0.0.1";
    platform::nat_port_mapper mapper(options);
    ASSERT_TRUE(mapper.open(8000, 9000, [&](const mapping_report& r) { reports.add(r); }));
    ASSERT_TRUE(reports.wait_for(1));
    EXPECT_NE(reports.all()[0].error, 0);
    mapper.close();

    // The gateway is a host name rather than an address. Open must refuse it at once, returning
    // false and leaving a non-zero error().
    platform::nat_port_mapper::options bad;
    bad.gateway = "router.local";
    platform::nat_port_mapper refused(bad);
    EXPECT_FALSE(refused.open(8000, 9000, [](const mapping_report&) {}));
    EXPECT_NE(refused.error(), 0);
}

TEST(CurlFetcher, FetchesTextFromLoopbackWithinItsLimits) {
    http_stub stub;
    stub.set("/page", "Current IP Address: 127.0.0.1</body>");
    // One byte over the fetcher's limit, so this fetch fails and returns no text.
    stub.set("/long", std::string(platform::curl_fetcher::max_body + 1, 'x'));
    // The explicit length of 4 keeps the bytes after the embedded zero, which a plain C-string
    // constructor would drop.
    stub.set("/binary", std::string("\xff\xfe\x00\x01", 4));
    platform::curl_fetcher fetcher;
    struct row {
        std::string path;
        bool ok;
        std::string text;
    } rows[] = {
        {"/page", true, "Current IP Address: 127.0.0.1</body>"},
        {"/missing", true, "<html>not here</html>"},  // any answer counts, 404 too
        {"/long", false, ""},
        {"/binary", false, ""},
    };
    for (const auto& r : rows) {
        fetch_result got = fetcher.fetch("http://" + stub.host() + r.path);
        EXPECT_EQ(got.ok, r.ok) << r.path << " " << got.error;
        EXPECT_EQ(got.text, r.text) << r.path;
    }
    // Nothing accepts connections on this port. The fetch must fail with both a non-zero code and
    // some error text.
    refusing_port closed;
    fetch_result refused = fetcher.fetch("http://127.0.0.1:" + std::to_string(closed.port()) + "/");
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.code, 0);
    EXPECT_FALSE(refused.error.empty());
    // A file URL must not be fetched, even though the path exists on most systems.
    EXPECT_FALSE(fetcher.fetch("file:///etc/passwd").ok);
}

TEST(ControlSocket, CarriesWordsToTheMainLoopAndTheAnswerBack) {
    temp_folder folder;
    std::string path = folder.path() + "/control";
    run_loop main_loop;
    EXPECT_TRUE(main_loop.start());
    std::thread::id handled_on;
    // Records the thread the handler runs on, and echoes each word in brackets so a reply shows
    // exactly which words arrived.
    control_server server(main_loop, [&](const control_request& words) {
        handled_on = std::this_thread::get_id();
        std::string echo;
        for (const auto& word : words) echo += "[" + word + "]";
        // Ok is false only for single-word requests. So "status" gets false and the others true,
        // which checks that both values of ok travel back.
        return control_reply{words.size() != 1, echo};
    });
    ASSERT_TRUE(server.listen(path));
    // Masking with 0077 checks that neither group nor others have any permission bits on the
    // socket.
    EXPECT_EQ(mode_of(path) & 0077, 0u);
    struct row {
        control_request words;
        bool ok;
        std::string text;
    } rows[] = {
        {{"status"}, false, "[status]"},
        {{"set-login", "J\xc3\xa9r\xc3\xb4me", "pa ss\nword"}, true,
         "[set-login][J\xc3\xa9r\xc3\xb4me][pa ss\nword]"},
        {{"public-port", ""}, true, "[public-port][]"},
    };
    for (const auto& r : rows) {
        std::optional<control_reply> reply = send_control_request(path, r.words);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->ok, r.ok);
        EXPECT_EQ(reply->text, r.text);
    }
    std::thread::id loop_thread;
    // Captures the loop's own thread id, which must match where the handler ran.
    EXPECT_TRUE(main_loop.post_and_wait([&] { loop_thread = std::this_thread::get_id(); }));
    EXPECT_EQ(handled_on, loop_thread);
    // Joining and splitting must keep an empty word in the middle, so "a", "", "b" round-trips to
    // three words.
    EXPECT_EQ(split_request(join_request({"a", "", "b"})), (control_request{"a", "", "b"}));

    server.stop();
    // Stop removes the socket file, and after it a request gets no reply.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(send_control_request(path, {"status"}));
    // A path longer than a Unix socket address can hold: the send returns no reply.
    EXPECT_FALSE(send_control_request(folder.path() + "/" + std::string(200, 'x'), {"status"}));
    // Ends the loop started above, after the server no longer posts to it.
    main_loop.quit();
}

}  // namespace
}  // namespace osb::test
