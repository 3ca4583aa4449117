// The owner on a slow link, over loopback: an answer read slowly but steadily arrives whole,
// however long it takes, and one to the token however slowly; a client that sends its next request while still reading its answer
// gets that answer whole; an edit whose body stalls, or whose client ends before it is whole,
// is closed unanswered and changes nothing, while one sent slowly but steadily is applied
// whole; and answers left unread hold no more than their total. The paces are set small so that each case takes a few seconds.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/http/transfer_pace.h"
#include "server/serve_desktop_data.h"
#include "tests/server/data_fixture.h"
#include "tests/server/server_fixture.h"

namespace osb::test {
namespace {

using namespace std::chrono_literals;

// The pace of a slow client: waits the time (its own rhythm, not a wait for the server).
void pause_for(std::chrono::milliseconds time) {
    std::mutex mutex;
    std::condition_variable never;
    std::unique_lock lock(mutex);
    never.wait_for(lock, time);
}

// A connection that takes little at a time: a small receive buffer.
std::unique_ptr<raw_connection> narrow_connection(int port, const std::string& from) {
    auto c = std::make_unique<raw_connection>(port, "127.0.0.1", from);
    const int small = 16384;
    ::setsockopt(c->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    return c;
}

// Reads until the server ends the connection, `piece` bytes every `every`, sending `between`
// after each `send_after` bytes read (nothing when empty); `reset` tells how it ended.
std::string read_paced(raw_connection& c, std::size_t piece, std::chrono::milliseconds every,
                       bool& reset, const std::string& between = {},
                       std::size_t send_after = 0) {
    std::string out;
    std::string buffer(piece, '\0');
    std::size_t next_send = send_after;
    reset = false;
    for (;;) {
        const ssize_t n = ::recv(c.fd(), buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            reset = n < 0 && errno == ECONNRESET;
            return out;
        }
        out.append(buffer, 0, static_cast<std::size_t>(n));
        if (!between.empty() && out.size() >= next_send) {
            (void)c.send(between);  // the client's next request, while it still reads
            next_send += send_after;
        }
        pause_for(every);
    }
}

// ---- The pace itself ----

TEST(TransferPace, AnAverageSinceTheStartAfterAGraceAndAStallBound) {
    using clock = transfer_pace::clock;
    const clock::time_point t0 = clock::now();
    const pace_bounds bounds{1000, 2s, 5s};  // 1000 bytes a second after 2 s; 5 s of nothing
    struct row {
        std::string name;
        std::vector<std::pair<std::chrono::milliseconds, std::size_t>> moves;  // when, total
        std::chrono::milliseconds held;                                         // not counted
        std::chrono::milliseconds at;
        bool behind;
    } rows[] = {
        {"nothing yet within the grace", {}, 0ms, 1900ms, false},
        {"nothing after the grace", {}, 0ms, 2100ms, true},
        {"a burst then the average falls", {{100ms, 4000}}, 0ms, 3900ms, false},
        {"a burst then the average falls below", {{100ms, 4000}}, 0ms, 4100ms, true},
        {"steady at the floor", {{1000ms, 1000}, {2000ms, 2000}, {3000ms, 3000}}, 0ms, 3000ms,
         false},
        {"above the floor but stalled", {{1000ms, 100000}}, 0ms, 6000ms, true},
        {"held back by the server meanwhile", {}, 1000ms, 2900ms, false},
    };
    for (const row& r : rows) {
        transfer_pace pace(bounds, t0);
        pace.held_for(r.held);
        for (const auto& [when, total] : r.moves) pace.moved(total, t0 + when);
        EXPECT_EQ(pace.behind(t0 + r.at), r.behind) << r.name;
    }
}

// ---- Answers read slowly ----

class SlowLinks : public server_fixture {
  protected:
    SlowLinks() {
        // Far below the readers here, and quick to end one that stops.
        limits.answer_pace = pace_bounds{64u << 10, 500ms, 2s};
        data_source = [this](data_source_request& request, const data_switches&) {
            ++made;
            request.datasign = "s";
            request.answer.assign(answer_size, 'a');
            return 1;
        };
    }
    // The whole answer a reader should get: the frame's sign, then the answer bytes.
    std::string framed() const {
        return std::string("\x01\x00\x00\x00s", 5) + std::string(answer_size, 'a');
    }
    std::string image_request() const {
        return data_request("/fullresolution_image", good_token, "datasign=s&26path=/p");
    }

    std::size_t answer_size = 3u << 20;
    std::atomic<int> made{0};
};

TEST_F(SlowLinks, AnAnswerReadSlowlyButSteadilyArrivesWhole) {
    // About a MB a second through a small window: a few seconds for the whole answer, always
    // above the floor.
    // Longer than the socket buffers hold, so that most of it waits in the server.
    answer_size = 6u << 20;
    auto reader = narrow_connection(port, "127.0.0.20");
    ASSERT_TRUE(reader->connected());
    ASSERT_TRUE(reader->send(image_request()));
    bool reset = true;
    const http_answer answer = parse_answer(read_paced(*reader, 64u << 10, 25ms, reset));
    EXPECT_FALSE(reset);
    EXPECT_EQ(answer.status, "200 OK");
    EXPECT_EQ(answer.body.size(), framed().size());
    EXPECT_TRUE(answer.body == framed());
}

TEST_F(SlowLinks, AnAnswerToTheTokenReadBelowAnyFloorArrivesWhole) {
    // Half the floor other answers keep, for several times its grace: a phone on a weak link
    // gets its photo, however long it takes.
    answer_size = 256u << 10;
    auto reader = narrow_connection(port, "127.0.0.22");
    ASSERT_TRUE(reader->connected());
    ASSERT_TRUE(reader->send(image_request()));
    bool reset = true;
    const http_answer answer = parse_answer(read_paced(*reader, 4u << 10, 125ms, reset));
    EXPECT_FALSE(reset);
    EXPECT_EQ(answer.body.size(), framed().size());
    EXPECT_TRUE(answer.body == framed());
}

TEST_F(SlowLinks, TheNextRequestSentWhileReadingLeavesTheAnswerWhole) {
    // The client sends its next request on the same connection now and then while it reads.
    answer_size = 4u << 20;
    auto reader = narrow_connection(port, "127.0.0.21");
    ASSERT_TRUE(reader->connected());
    ASSERT_TRUE(reader->send(image_request()));
    bool reset = true;
    const http_answer answer =
        parse_answer(read_paced(*reader, 64u << 10, 50ms, reset,
                                "GET /hello?name=next HTTP/1.1\r\n\r\n", 256u << 10));
    EXPECT_FALSE(reset);
    EXPECT_EQ(answer.status, "200 OK");
    EXPECT_EQ(answer.body.size(), framed().size());
    EXPECT_TRUE(answer.body == framed());
}

class UnreadAnswers : public SlowLinks {
  protected:
    UnreadAnswers() {
        limits.most_answer_bytes = 12u << 20;
        limits.answer_pace = pace_bounds{0, 120s, 120s};  // nobody is let go for slowness here
        answer_size = 8u << 20;
    }
};

TEST_F(UnreadAnswers, AnswersLeftUnreadStayWithinTheirTotal) {
    // Six clients ask for 8 MiB each at once and read nothing: the answers made stop once
    // they hold the total (two of them, and at most the one being made behind them when the
    // total was reached), the rest wait to be made.
    std::vector<std::unique_ptr<raw_connection>> readers;
    for (int i = 0; i < 6; ++i) {
        auto r = std::make_unique<raw_connection>(port, "127.0.0.1",
                                                  "127.0.0." + std::to_string(30 + i));
        const int small = 65536;
        ::setsockopt(r->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        ASSERT_TRUE(r->connected());
        ASSERT_TRUE(r->send(image_request()));
        readers.push_back(std::move(r));
    }
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (made < 2 && std::chrono::steady_clock::now() < until) pause_for(10ms);
    ASSERT_GE(made, 2);
    // A while for more to be made, if they would be (a bound, not a time asserted).
    pause_for(1500ms);
    EXPECT_LE(made, 2 + limits.request_threads - 1);
    // A greeting does not wait for them.
    EXPECT_EQ(
        http_exchange(port, "GET /hello?name=h HTTP/1.1\r\n\r\n", "127.0.0.1", "127.0.0.250").raw,
        hello_answer("h"));
    // Once they read, every answer is made and arrives whole.
    std::vector<std::future<std::pair<bool, std::size_t>>> read;
    for (auto& r : readers) {
        read.push_back(std::async(std::launch::async, [&c = *r] {
            bool reset = true;
            const http_answer answer = parse_answer(c.receive_all(&reset));
            return std::make_pair(reset, answer.body.size());
        }));
    }
    for (auto& f : read) {
        const auto [reset, size] = f.get();
        EXPECT_FALSE(reset);
        EXPECT_EQ(size, framed().size());
    }
    EXPECT_EQ(made, 6);
}

// ---- Edits whose body comes slowly ----

class SlowEdits : public server_fixture {
  protected:
    SlowEdits() { limits.body_pace = pace_bounds{1024, 1s, 1s}; }
    void SetUp() override {
        data_home();  // before the server and GLib start
        server_fixture::SetUp();
        data_source = serve_desktop_data;
    }
    // The photo's label, rating and flag as the data source reads them.
    static std::string marks(const std::string& photo) {
        data_source_request record = make_data_request(
            "meta_read_coloring_rating_flagging_access", "path=" + photo + "&26datasign=r");
        (void)serve_desktop_data(record, data_switches{});
        const auto fields = field_map(parse_record(record.answer));
        auto at = [&](const char* key) {
            auto it = fields.find(key);
            return it == fields.end() ? std::string("?") : it->second;
        };
        return at("coloring") + "/" + at("rating") + "/" + at("flagging");
    }
    // A photo marked Blue, rated 1 and flagged 1.
    std::string marked_photo(const std::string& name) {
        const std::string photo = make_photo(dir / name);
        data_source_request record = make_data_request(
            "meta_write_coloring_rating_flagging",
            "path=" + photo + "&26coloring=Blue&26rating=1&26flagging=1&26datasign=w");
        EXPECT_EQ(serve_desktop_data(record, data_switches{}), 1);
        EXPECT_EQ(marks(photo), "Blue/1/1");
        return photo;
    }
    temp_folder dir;
};

TEST_F(SlowEdits, AStalledBodyChangesNothingAndASteadyOneIsAppliedWhole) {
    struct row {
        std::string name;
        std::size_t padding;                 // bytes between the rating and the flag
        std::size_t piece;                   // sent at a time
        std::chrono::milliseconds between;   // between pieces
        std::chrono::milliseconds stall;     // before the last field
        bool ends_before_last;               // the client ends its sending instead
        bool applied;
    } rows[] = {
        {"stalls before its last field", 0, 1u << 20, 0ms, 2500ms, false, false},
        {"ends its sending before its last field", 0, 1u << 20, 0ms, 0ms, true, false},
        {"sent slowly but steadily", 6000, 300, 100ms, 0ms, false, true},
    };
    for (const row& r : rows) {
        const std::string photo = marked_photo("edit" + std::to_string(r.padding) + ".jpg");
        const std::string last = "&26flagging=1";
        const std::string body = "path=" + photo + "&26datasign=e&26coloring=Red&26rating=4&26x=" +
                                 std::string(r.padding, 'x') + last;
        raw_connection client(port, "127.0.0.1", "127.0.0.40");
        ASSERT_TRUE(client.connected()) << r.name;
        const std::string head = "POST /meta_write_coloring_rating_flagging HTTP/1.1\r\n"
                                 "oauth_token: " + good_token + "\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n";
        const std::string first = head + body.substr(0, body.size() - last.size());
        for (std::size_t at = 0; at < first.size(); at += r.piece) {
            if (at > 0) pause_for(r.between);
            if (!client.send(first.substr(at, r.piece))) break;
        }
        pause_for(r.stall);
        if (r.ends_before_last)
            client.finish_sending();
        else
            (void)client.send(last);
        bool reset = false;
        const http_answer answer = parse_answer(client.receive_all(&reset));
        if (r.applied) {
            EXPECT_EQ(answer.status, "200 OK") << r.name;
            EXPECT_EQ(answer.body.substr(std::min<std::size_t>(5, answer.body.size())),
                      "files=" + photo)
                << r.name;
            EXPECT_EQ(marks(photo), "Red/4/1") << r.name;
        } else {
            EXPECT_FALSE(answer.complete) << r.name << ": " << answer.raw.substr(0, 60);
            EXPECT_EQ(marks(photo), "Blue/1/1") << r.name;
        }
    }
}

}  // namespace
}  // namespace osb::test
