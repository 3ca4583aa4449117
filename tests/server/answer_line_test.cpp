// Data requests waiting in line while the answers held for their clients fill their total:
// another device's listings are answered beside devices holding many unread downloads; the
// owner's paused downloads all arrive whole, a stranger's request in the middle of the pause
// cutting none; and the work of a request whose client reset while it waited is never done.
// Over loopback from addresses of their own (127.0.33.x), through real sockets, bounds generous.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/server_fixture.h"

namespace osb::test {
namespace {

using namespace std::chrono_literals;

// The answer of a path ending in "/big" is `big` bytes, of one ending in "/large" `large`
// bytes, far more than the sockets between take from a reader with a small receive buffer; any
// other is the echo's. One ending in "/photo" is `camera_photo` bytes: a camera's photo.
constexpr std::size_t big = 4u << 20;
constexpr std::size_t large = 8u << 20;
constexpr std::size_t camera_photo = 12u << 20;

int big_or_echo(data_source_request& request, const data_switches& switches) {
    const int result = echo_source(request, switches);
    if (request.answer.ends_with(":/big")) request.answer.assign(big, 'x');
    if (request.answer.ends_with(":/large")) request.answer.assign(large, 'x');
    if (request.answer.ends_with(":/photo")) request.answer.assign(camera_photo, 'x');
    return result;
}

// A download of `path` that reads nothing until told, through a receive buffer of `buffer`
// bytes: small, so that its answer stays in the server.
std::unique_ptr<raw_connection> start_download(int port, const std::string& from,
                                               const std::string& token,
                                               const std::string& path = "/big",
                                               int buffer = 4096) {
    auto c = std::make_unique<raw_connection>(port, "127.0.0.1", from);
    ::setsockopt(c->fd(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    if (!c->connected() ||
        !c->send(data_request("/resized_image", token, "datasign=d&26path=" + path)))
        return nullptr;
    return c;
}

// How many of the connections have bytes to read, waiting up to `bound_ms` for `count` of them.
std::size_t begun(const std::vector<std::unique_ptr<raw_connection>>& all, std::size_t count,
                  int bound_ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
    for (;;) {
        std::vector<pollfd> fds;
        for (const auto& c : all) fds.push_back({c->fd(), POLLIN, 0});
        const int ready = ::poll(fds.data(), fds.size(), 0);
        if (ready >= static_cast<int>(count) || std::chrono::steady_clock::now() >= until)
            return static_cast<std::size_t>(std::max(ready, 0));
        pollfd none{-1, 0, 0};
        (void)::poll(&none, 1, 20);  // the pace of the looking
    }
}

// Reads every connection until the server ends it (or a bound of a minute passes without
// anything coming), adding what comes to `read`.
void read_to_the_end(const std::vector<std::unique_ptr<raw_connection>>& all,
                     std::vector<std::string>& read) {
    std::vector<bool> open(all.size(), true);
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<std::size_t> which;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (!open[i]) continue;
            fds.push_back({all[i]->fd(), POLLIN, 0});
            which.push_back(i);
        }
        if (fds.empty() || ::poll(fds.data(), fds.size(), 60000) <= 0) return;
        for (std::size_t k = 0; k < fds.size(); ++k) {
            if (fds[k].revents == 0) continue;
            char buffer[65536];
            const ssize_t n = ::recv(fds[k].fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                read[which[k]].append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                open[which[k]] = false;
            }
        }
    }
}

// Four devices of the owner hold ten downloads each that they never read, far more than the
// total of the answers held; no stalled answer is let go while the test looks. Another device
// of the owner is answered all the same, each of its listings and a thumbnail in turn.
class UnreadDownloads : public server_fixture {
  protected:
    UnreadDownloads() {
        limits.most_answer_bytes = 48u << 20;
        limits.stalled_answer = 120s;
        limits.token_answer_pace = pace_bounds{0, 0ms, 120s};
    }
};

TEST_F(UnreadDownloads, AnotherDevicesListingsAreAnswered) {
    data_source = big_or_echo;
    const std::vector<std::string> holders = {"127.0.33.1", "127.0.33.2", "127.0.33.3",
                                              "127.0.33.4"};
    const std::string other = "127.0.33.9";
    for (const std::string& from : holders) make_known(from);
    make_known(other);
    std::vector<std::unique_ptr<raw_connection>> downloads;
    for (int i = 0; i < 10; ++i) {
        for (const std::string& from : holders) {
            downloads.push_back(start_download(port, from, good_token));
            ASSERT_TRUE(downloads.back()) << from;
        }
    }
    // The answers held fill up: at least as many begin as three quarters of the total take.
    ASSERT_GE(begun(downloads, 9, 30000), 9u);
    for (int i = 0; i < 10; ++i) {
        const http_answer listing =
            http_exchange(port,
                          data_request("/fs_scan_file_list", good_token,
                                       "datasign=l&26path=/p" + std::to_string(i)),
                          "127.0.0.1", other);
        ASSERT_EQ(listing.status, "200 OK") << "listing " << i;
        EXPECT_EQ(listing.body,
                  std::string("\x01\x00\x00\x00l", 5) + "fs_scan_file_list:/p" + std::to_string(i));
    }
    EXPECT_EQ(
        http_exchange(port, data_request("/thumbnail_image", good_token, "datasign=t&26path=/t"),
                      "127.0.0.1", other)
            .status,
        "200 OK");
}

// The owner's phone asks eleven downloads, together more than the total of the answers held,
// reads a little of those that have begun, then stops reading for longer than an answer may
// stall; in the middle of its pause a stranger asks data without the token (refused at once).
// None of the downloads is cut: once the phone reads again, every one arrives whole.
class PausedDownloads : public server_fixture {
  protected:
    PausedDownloads() {
        limits.most_answer_bytes = 80u << 20;
        limits.stalled_answer = 1s;
    }
};

TEST_F(PausedDownloads, AllArriveWholeBesideAStrangersRequest) {
    data_source = big_or_echo;
    const std::string phone = "127.0.33.20";
    make_known(phone);
    std::vector<std::unique_ptr<raw_connection>> downloads;
    for (int i = 0; i < 11; ++i) {
        downloads.push_back(start_download(port, phone, good_token, "/large", 64 << 10));
        ASSERT_TRUE(downloads.back());
    }
    ASSERT_GE(begun(downloads, 8, 30000), 8u);
    // A little of each that has begun is read; then nothing for a while.
    std::vector<std::string> read(downloads.size());
    for (std::size_t i = 0; i < downloads.size(); ++i) {
        char some[1024];
        const ssize_t n = ::recv(downloads[i]->fd(), some, sizeof some, MSG_DONTWAIT);
        if (n > 0) read[i].assign(some, static_cast<std::size_t>(n));
    }
    // The pause, twice the stall bound, watching for a reset of any of them; then the stranger,
    // then as long again.
    const auto none_reset = [&](int ms) {
        std::vector<pollfd> fds;
        for (const auto& d : downloads) fds.push_back({d->fd(), 0, 0});
        return ::poll(fds.data(), fds.size(), ms) == 0;
    };
    EXPECT_TRUE(none_reset(2000)) << "before the stranger's request";
    EXPECT_EQ(http_exchange(port,
                            "POST /fs_scan_file_list HTTP/1.1\r\nContent-Length: "
                            "20\r\n\r\ndatasign=l&26path=/p",
                            "127.0.0.1", "127.0.33.21")
                  .status,
              "401 ERROR");
    EXPECT_TRUE(none_reset(2000)) << "after the stranger's request";
    // The phone reads again, all of them at once.
    read_to_the_end(downloads, read);
    for (std::size_t i = 0; i < downloads.size(); ++i) {
        const http_answer answer = parse_answer(read[i]);
        EXPECT_EQ(answer.status, "200 OK") << "download " << i;
        EXPECT_EQ(answer.body.size(), 4 + 1 + large) << "download " << i;
    }
}

// Another device's answer stalls, unread, while the phone reads one photo of its own at a
// walk: together past three quarters of the total. The phone's listing, small, is answered at
// once; its next photo, large, waits for room as the phone holds much: the stalled answer gives
// way for it (as it would at the total itself), and it is answered while the phone still reads
// its first photo.
class PhoneReadingAPhoto : public server_fixture {
  protected:
    PhoneReadingAPhoto() {
        limits.most_answer_bytes = 16u << 20;  // three quarters: 12 MiB
        limits.small_holding = 4u << 20;
        limits.stalled_answer = 1s;
        limits.token_answer_pace = pace_bounds{0, 0ms, 120s};
    }
};

TEST_F(PhoneReadingAPhoto, ItsListingAndNextPhotoAreAnsweredWhileAnotherDevicesAnswerStalls) {
    data_source = big_or_echo;
    const std::string phone = "127.0.33.40", other = "127.0.33.41";
    make_known(phone);
    make_known(other);
    std::vector<std::unique_ptr<raw_connection>> downloads;
    downloads.push_back(start_download(port, other, good_token, "/big"));
    downloads.push_back(start_download(port, phone, good_token, "/large"));
    ASSERT_TRUE(downloads[0] && downloads[1]);
    ASSERT_EQ(begun(downloads, 2, 30000), 2u);
    raw_connection* const photo = downloads[1].get();
    std::atomic<bool> done{false};
    std::thread reader([&] {
        // About 100 KB a second: the 8 MiB photo takes over a minute.
        char chunk[4096];
        pollfd pace{-1, 0, 0};
        while (!done) {
            (void)::recv(photo->fd(), chunk, sizeof chunk, MSG_DONTWAIT);
            (void)::poll(&pace, 1, 40);
        }
    });
    std::vector<std::unique_ptr<raw_connection>> asks;
    for (const std::string path : {"/fs_scan_file_list", "/resized_image"}) {
        asks.push_back(std::make_unique<raw_connection>(port, "127.0.0.1", phone));
        ASSERT_TRUE(asks.back()->connected());
        ASSERT_TRUE(asks.back()->send(data_request(path, good_token, "datasign=l&26path=/album")));
    }
    const std::size_t answered = begun(asks, 2, 20000);
    done = true;
    reader.join();
    EXPECT_EQ(answered, 2u);
    for (const auto& ask : asks) EXPECT_EQ(parse_answer(ask->receive_all()).status, "200 OK");
}

// Requests of one device wait in line with bodies of their own while its answers stay unread;
// another device's request, whose body comes after its head, is read all the same (bodies that
// have all come wait in line without keeping others' bodies out), so the stalled answers give
// way for it and it is answered.
class BodiesInLine : public server_fixture {
  protected:
    BodiesInLine() {
        limits.most_body_bytes = 1u << 20;
        limits.most_answer_bytes = 16u << 20;
        limits.stalled_answer = 1s;
        limits.token_answer_pace = pace_bounds{0, 0ms, 120s};
    }
};

TEST_F(BodiesInLine, AnotherDevicesBodyIsStillRead) {
    data_source = big_or_echo;
    const std::string holder = "127.0.33.50", other = "127.0.33.51";
    make_known(holder);
    make_known(other);
    std::vector<std::unique_ptr<raw_connection>> downloads;
    for (int i = 0; i < 2; ++i) {
        downloads.push_back(start_download(port, holder, good_token, "/large"));
        ASSERT_TRUE(downloads.back());
    }
    ASSERT_GE(begun(downloads, 2, 30000), 2u);
    // Its next request, with a body near the bodies' total, waits in line.
    const std::string filler(900u << 10, 'f');
    raw_connection waiting(port, "127.0.0.1", holder);
    ASSERT_TRUE(waiting.connected());
    ASSERT_TRUE(waiting.send(data_request("/thumbnail_image", good_token,
                                          "datasign=w&26path=/w&26pad=" + filler)));
    // Another device's request: its head first, then its body of 200 KB (more than the room
    // the bodies' total leaves beside the one in line).
    const std::string body = "datasign=o&26path=/o&26pad=" + std::string(200u << 10, 'o');
    std::vector<std::unique_ptr<raw_connection>> one;
    one.push_back(std::make_unique<raw_connection>(port, "127.0.0.1", other));
    raw_connection& asking = *one.back();
    ASSERT_TRUE(asking.connected());
    ASSERT_TRUE(asking.send("POST /thumbnail_image HTTP/1.1\r\noauth_token: " + good_token +
                            "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"));
    ASSERT_TRUE(asking.send(body));
    EXPECT_EQ(begun(one, 1, 20000), 1u);
}

// The data thread is held by one request of the owner's; two more wait behind it, and their
// client resets both before their turn. Neither is worked on: the next request is, once the
// first is let go.
class GoneClients : public server_fixture {
  protected:
    // Whether the data source has been reached for `path` within the bound.
    bool reached(const std::string& path) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [&] { return asked_.count(path) > 0; });
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    std::set<std::string> asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> asked_;
    bool open_ = false;
};

TEST_F(GoneClients, TheirRequestsAreNeverWorkedOn) {
    data_source = [this](data_source_request& request, const data_switches& switches) {
        const int result = echo_source(request, switches);
        const std::string path = request.answer.substr(request.answer.find(':') + 1);
        std::unique_lock lock(mutex_);
        asked_.insert(path);
        changed_.notify_all();
        if (path == "/hold") changed_.wait_for(lock, 60s, [this] { return open_; });
        return result;
    };
    const std::string owner = "127.0.33.30";
    make_known(owner);
    raw_connection first(port, "127.0.0.1", owner);
    ASSERT_TRUE(first.connected());
    ASSERT_TRUE(
        first.send(data_request("/thumbnail_image", good_token, "datasign=h&26path=/hold")));
    ASSERT_TRUE(reached("/hold"));
    std::vector<std::unique_ptr<raw_connection>> gone;
    for (const std::string path : {"/gone1", "/gone2"}) {
        gone.push_back(std::make_unique<raw_connection>(port, "127.0.0.1", owner));
        ASSERT_TRUE(gone.back()->connected());
        ASSERT_TRUE(gone.back()->send(
            data_request("/thumbnail_image", good_token, "datasign=g&26path=" + path)));
    }
    // Both have come whole (the server reads what is sent before a reset); then their client
    // resets them.
    const http_answer greeting =
        http_exchange(port, "GET /hello?name=o HTTP/1.1\r\n\r\n", "127.0.0.1", owner);
    ASSERT_EQ(greeting.status, "200 OK");
    for (auto& c : gone) c->abort();
    open();
    EXPECT_EQ(parse_answer(first.receive_all()).status, "200 OK");
    EXPECT_EQ(
        http_exchange(port, data_request("/thumbnail_image", good_token, "datasign=n&26path=/next"),
                      "127.0.0.1", owner)
            .status,
        "200 OK");
    EXPECT_EQ(asked(), (std::set<std::string>{"/hold", "/next"}));
}

// Reads each of the connections steadily, `chunk` bytes every 40 ms (50 KB a second for 2,000
// bytes), on a thread of its own for as long as it lives: downloads on a slow link that never
// stall.
class steady_reader {
  public:
    steady_reader(const std::vector<std::unique_ptr<raw_connection>>& all, std::size_t chunk)
        : thread_([this, &all, chunk] {
              std::vector<char> buffer(chunk);
              pollfd pace{-1, 0, 0};
              while (!done_) {
                  for (const auto& c : all)
                      (void)::recv(c->fd(), buffer.data(), chunk, MSG_DONTWAIT);
                  (void)::poll(&pace, 1, 40);
              }
          }) {}
    ~steady_reader() {
        done_ = true;
        thread_.join();
    }
    steady_reader(const steady_reader&) = delete;
    steady_reader& operator=(const steady_reader&) = delete;

  private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Whether the data request from `from` is answered "200 OK", its answer beginning within
// `bound_ms`.
bool answered_within(int port, const std::string& from, const std::string& request,
                     int bound_ms) {
    std::vector<std::unique_ptr<raw_connection>> one;
    one.push_back(std::make_unique<raw_connection>(port, "127.0.0.1", from));
    if (!one.back()->connected() || !one.back()->send(request)) return false;
    if (begun(one, 1, bound_ms) != 1) return false;
    return parse_answer(one.back()->receive_all()).status == "200 OK";
}

// The owner's devices on slow links, each download through a small receive buffer from the
// start, so that most of its answer stays in the server: a total of the answers held of 64 MiB
// (three quarters: 48 MiB), a device holding less than 4 MiB holds little.
class OwnDownloads : public server_fixture {
  protected:
    OwnDownloads() {
        limits.most_answer_bytes = 64u << 20;
        limits.small_holding = 4u << 20;
        limits.token_answer_pace = pace_bounds{0, 0ms, 120s};
    }
    // A download of `path` from `from`, asked now.
    std::unique_ptr<raw_connection> download(const std::string& from, const std::string& path) {
        auto c = std::make_unique<raw_connection>(port, "127.0.0.1", from, 4096);
        if (!c->connected() ||
            !c->send(data_request("/resized_image", good_token, "datasign=d&26path=" + path)))
            return nullptr;
        return c;
    }
    // The phone's `count` photos, asked at once (read steadily once the test starts reading).
    void start_photos(const std::string& phone, int count) {
        for (int i = 0; i < count; ++i) {
            photos.push_back(download(phone, "/photo"));
            ASSERT_TRUE(photos.back());
        }
        // The answers held reach three quarters of the total.
        ASSERT_GE(begun(photos, 4, 30000), 4u);
    }

    std::vector<std::unique_ptr<raw_connection>> photos;
};

class PhoneDownloads : public OwnDownloads, public ::testing::WithParamInterface<int> {};

// The phone reads 9 or 10 photos at once at 50 KB a second each, together past three quarters of
// the total, and meanwhile asks for thumbnails one after another: each is answered while its
// photos are still coming (one takes minutes), its own downloads notwithstanding.
TEST_P(PhoneDownloads, ItsOwnThumbnailsAreAnswered) {
    data_source = big_or_echo;
    const std::string phone = "127.0.33.60";
    make_known(phone);
    start_photos(phone, GetParam());
    const steady_reader reading(photos, 2000);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(answered_within(port, phone,
                                    data_request("/thumbnail_image", good_token,
                                                 "datasign=t&26path=/t" + std::to_string(i)),
                                    10000))
            << "thumbnail " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(NineAndTen, PhoneDownloads, ::testing::Values(9, 10));

// The phone reads 9 photos at once, a tablet holding nothing asks two large ones at once and
// reads them as slowly, and the laptop then asks listings one after another: the tablet's
// second waits for its first (handed over, it counts for the tablet at once), so the room kept
// for small answers is there and each listing is answered.
TEST_F(OwnDownloads, AnotherDevicesListingsBesideThePhonesAndTheTabletsDownloads) {
    data_source = big_or_echo;
    const std::string phone = "127.0.33.61", tablet = "127.0.33.62", laptop = "127.0.33.63";
    make_known(phone);
    make_known(tablet);
    make_known(laptop);
    start_photos(phone, 9);
    std::vector<std::unique_ptr<raw_connection>> tablets;
    for (int i = 0; i < 2; ++i) {
        tablets.push_back(download(tablet, "/large"));
        ASSERT_TRUE(tablets.back());
    }
    ASSERT_EQ(begun(tablets, 1, 30000), 1u);
    const steady_reader reading_photos(photos, 2000);
    const steady_reader reading_tablets(tablets, 2000);
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(answered_within(port, laptop,
                                    data_request("/fs_scan_file_list", good_token,
                                                 "datasign=l&26path=/p" + std::to_string(i)),
                                    10000))
            << "listing " << i;
    }
}

}  // namespace
}  // namespace osb::test
