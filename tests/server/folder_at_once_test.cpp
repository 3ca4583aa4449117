// A known client asking many things at once, one request per connection, as the owner's app
// does opening a folder: every one of its whole token requests is answered, those beyond its
// places waiting for them as long as its requests before them take, whether a request came with
// its connection or a moment after the server took the connection; another device's listing
// meanwhile goes before them; and the waiting room a known address may fill is bounded, so that
// another device of the owner asking as much is answered beside an address (perhaps a stranger
// that took a known address) opening connection after connection. Over loopback from addresses
// of their own (127.0.44.x), the data work held until the requests are all in, bounds generous.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/server/server_fixture.h"

namespace osb::test {
namespace {

// The receive queue of each of the server's sockets on `port` in `state` (/proc/net/tcp: "01"
// an established connection, "0A" the listening socket, whose queue is the connections it has
// not taken yet).
std::vector<unsigned long> receive_queues(int port, std::string_view state) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the names of the columns
    std::vector<unsigned long> queues_found;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, socket_state, queues;
        fields >> slot >> local >> remote >> socket_state >> queues;
        const std::size_t colon = local.find(':');
        const std::size_t split = queues.find(':');
        if (colon == std::string::npos || split == std::string::npos) continue;
        if (std::stoi(local.substr(colon + 1), nullptr, 16) != port || socket_state != state)
            continue;
        queues_found.push_back(std::stoul(queues.substr(split + 1), nullptr, 16));
    }
    return queues_found;
}

// The server's connections on `port` still open whose requests it has read: those whose
// receive queue is empty. A connection waiting for a place has had its bytes looked at, not
// read.
int requests_read(int port) {
    const std::vector<unsigned long> queues = receive_queues(port, "01");
    return static_cast<int>(std::count(queues.begin(), queues.end(), 0ul));
}

// The connections made to `port` the server has not taken yet.
int not_taken(int port) {
    const std::vector<unsigned long> queues = receive_queues(port, "0A");
    return queues.empty() ? 0 : static_cast<int>(queues.front());
}

// Looks every `pace` until `done` holds, for 20 s at most; whether it did.
template <class Condition>
bool wait_for(Condition done, std::chrono::milliseconds pace) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        pollfd none{-1, 0, 0};
        (void)::poll(&none, 1, static_cast<int>(pace.count()));
    }
    return true;
}

// Waits until the server has read at least `count` requests on `port`; whether it has.
bool wait_requests_read(int port, int count) {
    return wait_for([&] { return requests_read(port) >= count; }, std::chrono::milliseconds(10));
}

// Waits until the server has taken every connection made to `port`; whether it has.
bool wait_all_taken(int port) {
    return wait_for([&] { return not_taken(port) == 0; }, std::chrono::milliseconds(1));
}

// When a request's bytes come: with its connection, or once the server has taken the
// connection (as a phone app's do, its connection made before it writes the request).
enum class request_comes { with_connection, once_taken };

// The data work waits at a gate until the test opens it, so that a client's requests pile up
// in the server as they do behind a slow disk.
class FolderAtOnce : public server_fixture {
  protected:
    FolderAtOnce() {
        data_source = [this](data_source_request& request, const data_switches& switches) {
            std::unique_lock lock(gate_mutex_);
            gate_changed_.wait(lock, [this] { return gate_open_; });
            const int result = echo_source(request, switches);
            served_.push_back(request.answer);
            return result;
        };
    }
    void TearDown() override {
        open_gate();  // the server waits for the work it runs
        server_fixture::TearDown();
    }
    void open_gate() {
        {
            std::lock_guard lock(gate_mutex_);
            gate_open_ = true;
        }
        gate_changed_.notify_all();
    }

    // `count` thumbnails asked from `from` on connections of their own, each request sent as
    // its connection opens, or once the server has taken the connection.
    std::vector<std::unique_ptr<raw_connection>> ask_thumbnails(
        const std::string& from, int count, request_comes when = request_comes::with_connection) {
        std::vector<std::unique_ptr<raw_connection>> asks;
        for (int i = 0; i < count; ++i) {
            asks.push_back(std::make_unique<raw_connection>(port, "127.0.0.1", from));
            EXPECT_TRUE(asks.back()->connected());
            if (when == request_comes::once_taken) {
                EXPECT_TRUE(wait_all_taken(port));
            }
            EXPECT_TRUE(asks.back()->send(data_request(
                "/thumbnail_image", good_token, "datasign=t&26path=/p" + std::to_string(i))));
        }
        return asks;
    }

    // The loop has gone round a few times since: a greeting from an address of its own is
    // answered.
    void loop_went_round() {
        EXPECT_EQ(http_exchange(port, "GET /hello?name=r HTTP/1.1\r\n\r\n", "127.0.0.1",
                                "127.0.44.99")
                      .status,
                  "200 OK");
    }

    // The answers made, in the order they were made ("<command>:<path>").
    std::vector<std::string> served() {
        std::lock_guard lock(gate_mutex_);
        return served_;
    }

    std::mutex gate_mutex_;
    std::condition_variable gate_changed_;
    bool gate_open_ = false;
    std::vector<std::string> served_;
};

struct at_once_case {
    const char* name;
    int at_once;
    request_comes when;
};

void PrintTo(const at_once_case& c, std::ostream* out) {
    *out << c.name;
}

// At 1,024 descriptors, a service's usual soft limit: its waiting room, half of what the
// connections leave, holds a hundred of one client's whole requests in its half.
class FolderAtOnceAtACommonLimit : public FolderAtOnce {
  protected:
    FolderAtOnceAtACommonLimit() {
        room_for_crowd_ends();
        limits.descriptors = 1024;
    }
};

// A request sent once its connection is taken comes after the test has seen it taken, which
// on a loaded machine may take longer than the second a silent newcomer is held for its first
// bytes; the hold is made long enough that it never decides these cases.
class ManyAtOnce : public FolderAtOnceAtACommonLimit,
                   public ::testing::WithParamInterface<at_once_case> {
  protected:
    ManyAtOnce() { limits.evictable_silence = std::chrono::seconds(60); }
};

// Many more than the client's places, its requests all whole: every one waits for its place and
// is answered, none closed for the connections its client holds.
TEST_P(ManyAtOnce, ThumbnailsFromAKnownAddressAreAllAnswered) {
    const std::string owner = "127.0.44.1";
    make_known(owner);
    const int at_once = GetParam().at_once;
    ASSERT_GT(at_once, limits.per_address);
    auto asks = ask_thumbnails(owner, at_once, GetParam().when);
    // Every place the client may hold has taken its request, and the loop has gone on deciding
    // the rest.
    ASSERT_TRUE(wait_requests_read(port, limits.per_address));
    loop_went_round();
    open_gate();
    for (std::size_t i = 0; i < asks.size(); ++i) {
        const http_answer answer = parse_answer(asks[i]->receive_all());
        EXPECT_EQ(answer.status, "200 OK") << "request " << i + 1 << " of " << at_once;
        EXPECT_TRUE(answer.body.ends_with(":/p" + std::to_string(i)))
            << "request " << i + 1 << " of " << at_once << ": " << answer.body;
    }
}

const at_once_case at_once_cases[] = {
    {"Forty", 40, request_comes::with_connection},
    {"Sixty", 60, request_comes::with_connection},
    {"AHundred", 100, request_comes::with_connection},
    {"FortyEachOnceTaken", 40, request_comes::once_taken},
    {"SixtyEachOnceTaken", 60, request_comes::once_taken},
    {"AHundredEachOnceTaken", 100, request_comes::once_taken},
};

INSTANTIATE_TEST_SUITE_P(Thumbnails, ManyAtOnce, ::testing::ValuesIn(at_once_cases),
                         [](const ::testing::TestParamInfo<at_once_case>& info) {
                             return std::string(info.param.name);
                         });

// Another device of the owner's asks a listing while the owner's app has a hundred thumbnails
// in the server, most of them waiting for places: the listing is placed at once and made before
// all but the few thumbnails handed over already, not behind the hundred.
TEST_F(FolderAtOnceAtACommonLimit, AnotherDevicesListingGoesBeforeTheWaitingThumbnails) {
    const std::string owner = "127.0.44.1";
    const std::string device = "127.0.44.4";
    make_known(owner);
    make_known(device);
    const int at_once = 100;
    auto asks = ask_thumbnails(owner, at_once);
    ASSERT_TRUE(wait_requests_read(port, limits.per_address));
    loop_went_round();
    raw_connection listing(port, "127.0.0.1", device);
    ASSERT_TRUE(listing.connected());
    ASSERT_TRUE(
        listing.send(data_request("/fs_scan_file_list", good_token, "datasign=l&26path=/d")));
    ASSERT_TRUE(wait_requests_read(port, limits.per_address + 1));
    open_gate();
    const http_answer answer = parse_answer(listing.receive_all());
    EXPECT_EQ(answer.status, "200 OK");
    EXPECT_TRUE(answer.body.ends_with("fs_scan_file_list:/d")) << answer.body;
    const std::vector<std::string> made = served();
    const auto at = std::find(made.begin(), made.end(), "fs_scan_file_list:/d");
    ASSERT_NE(at, made.end());
    // Only a few thumbnails went before it: those handed over to be made before it came, not
    // the rest of the owner's requests in line nor those waiting for places.
    EXPECT_LT(at - made.begin(), 10);
    // And the hundred are all answered.
    for (std::size_t i = 0; i < asks.size(); ++i) {
        EXPECT_EQ(parse_answer(asks[i]->receive_all()).status, "200 OK")
            << "request " << i + 1 << " of " << at_once;
    }
}

// A head has a short time to come: the owner's whole requests waiting for places wait longer
// than that, as long as its requests before them take.
class FolderAtOnceWithAShortHeadTime : public FolderAtOnceAtACommonLimit {
  protected:
    FolderAtOnceWithAShortHeadTime() { limits.head_time = std::chrono::milliseconds(1000); }
};

TEST_F(FolderAtOnceWithAShortHeadTime, WholeRequestsWaitingPastItAreAnswered) {
    const std::string owner = "127.0.44.1";
    make_known(owner);
    const int at_once = 60;
    auto asks = ask_thumbnails(owner, at_once);
    ASSERT_TRUE(wait_requests_read(port, limits.per_address));
    // A connection made after them that sends nothing is closed once its head's time is over:
    // the time of theirs, counted alike, is over too.
    raw_connection silent(port, "127.0.0.1", "127.0.44.98");
    ASSERT_TRUE(silent.connected());
    EXPECT_EQ(silent.receive_all(), "");
    loop_went_round();
    open_gate();
    for (std::size_t i = 0; i < asks.size(); ++i) {
        const http_answer answer = parse_answer(asks[i]->receive_all());
        EXPECT_EQ(answer.status, "200 OK") << "request " << i + 1 << " of " << at_once;
        EXPECT_TRUE(answer.body.ends_with(":/p" + std::to_string(i)))
            << "request " << i + 1 << " of " << at_once << ": " << answer.body;
    }
}

// Few places and a small waiting room: what one known address has waiting stays within its
// share of the room. Two clients holding all their places leave one place free.
class FolderAtOnceInASmallHouse : public FolderAtOnce {
  protected:
    FolderAtOnceInASmallHouse() {
        limits.total = 17;
        limits.descriptors = 82;  // room for 17 places (2 kept for known clients) and 32 waiting
        limits.per_address = 8;
        limits.arriving_per_address = 4;
    }
};

TEST_F(FolderAtOnceInASmallHouse, AnotherDeviceIsAnsweredBesideAnAddressOpeningMany) {
    const std::string taken = "127.0.44.2";  // known, and opening connection after connection
    const std::string device = "127.0.44.3";
    make_known(taken);
    make_known(device);
    // The taken address holds every place it may, and asks five times more.
    auto flood = ask_thumbnails(taken, limits.per_address * 6);
    ASSERT_TRUE(wait_requests_read(port, limits.per_address));
    loop_went_round();
    // The device asks half as much again as its places.
    const int at_once = limits.per_address * 3 / 2;
    auto asks = ask_thumbnails(device, at_once);
    ASSERT_TRUE(wait_requests_read(port, 2 * limits.per_address));
    loop_went_round();
    open_gate();
    for (std::size_t i = 0; i < asks.size(); ++i) {
        const http_answer answer = parse_answer(asks[i]->receive_all());
        EXPECT_EQ(answer.status, "200 OK") << "request " << i + 1 << " of " << at_once;
    }
}

}  // namespace
}  // namespace osb::test
