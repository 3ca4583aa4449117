// The connections of the HTTP server. One thread accepts connections, reads each request
// without blocking (its head and then the body the head announces) and writes each answer
// without blocking, so idle clients, slow or stalled senders and slow readers cost no thread.
// A request that has arrived whole (or as far as its client sent it within its time) is handed
// to one of two bounded pools of request threads: requests that may wait in line for others
// (the data requests) to one, the rest (greetings, refusals) to a small one of their own, so
// these never wait behind the others. The request thread makes the answer and hands it back
// to the loop, which sends it and closes the connection. The requests that may wait in line
// wait in the loop, costing no thread, in the line of data requests (data_line.h), which hands
// them over a few at a time (enough to keep the data thread busy, and a thread kept for small
// answers that large ones never take) and decides who goes next:
// by the kind of answer each asks (small or large, told once by the policy from its route),
// what its client holds and has handed over, and the room left among the answers held. One
// whose client resets meanwhile leaves the line, its work never done; one whose client only
// ended its sending stays, and is answered.
//
// A request whose head has come waits in the loop while its client is held back (the
// server's back-off), before anything of its body is read or told (not even "100 Continue");
// only then does the server say how much of the body to take and whether the request carries
// its token, so that nothing a client can see of its request tells that before its turn. Held
// requests take their turns in the order they came; one whose client has gone leaves the wait
// without taking a turn.
//
// Bounds: a request's head must arrive within its time (else the connection is closed); its
// body must keep a pace (transfer_pace.h): a body that falls behind, or whose client ends or
// resets before it is whole, is closed unanswered, so only a request whose body has all
// arrived is served. An answer to a request that carried the token is given up only when its
// client has taken nothing of it for a long while, however slowly it reads; other answers
// (greetings, refusals) keep a pace. While an answer goes out, what its client sends is read
// and dropped, and the connection is kept until the answer has reached the client, so that no
// input resets it.
//
// Places: the connections of one client (client_address.h) and of all clients are bounded, and
// so are those of one client still sending their request. A share of all places is kept for
// known clients (those that showed the token recently, told by their address alone), which
// strangers never hold, so no number of strangers keeps a known client waiting. The loop takes
// every newcomer off the listening queue and decides it at once: placed; placed where another
// connection gives way; left to wait for a place in a room of its own (bounded by half the
// descriptors kept beside the connections); or closed. A known client's waiters never give way,
// so one client has at most its places' worth waiting whose requests have not come whole, and a
// quarter of the room; its whole requests (an app asks a folder's thumbnails at once, a request a
// connection) wait up to half the room, and however long its requests before them take, so that
// a burst of them is never closed for the connections its client holds while the room, bounded
// by the descriptors, has space, and past that half the rest of the room is still others'. At its
// own bound, its places all serving its requests, its newcomer waits for one of them. A stranger's
// newcomer that has sent nothing yet and finds no place is decided when its first bytes come,
// which may be a moment after its connection, or soon after (a few at a time, a few of one
// client's; with that many held, a known client's newcomer or one from an address new to the
// house takes the place of a stranger's whose address had its turn a moment ago). Under a
// full house of strangers still sending, strangers take turns: the one placed longest gives
// way after a while for a newcomer from an address holding no place,
// and an address new to the house goes before those that had their turn a moment ago
// (recent_turns.h). Who gives way is decided by the place policy alone (connection_places.h),
// from counts and each connection's progress; the loop gathers the facts and carries the
// decision out. The waiting room and the connections that may
// give way are kept in the policy's orders (place_index.h), and deadlines and holds in theirs, so
// that a newcomer, a turn or an eviction costs O(log n) however many wait. A connection chosen to
// give way is read first (going no further): one whose request can then go on is not let go.
// Lingering connections (lingering_closes.h) keep their places, so the bound of all connections,
// which follows the descriptor limit of the process, bounds the descriptors with the waiting room.
// Every event names the connection it was watched for (event_tag.h), so none reaches a newer
// connection on a reused descriptor. The bytes of bodies still arriving and of answers made and not
// yet sent have totals too: past the first a stalled body is let go or a reader waits (the
// bodies of a client's requests waiting in line count against its own next bodies alone); past
// three quarters of the second large answers are made only for clients holding little, and
// small ones whoever asks them until the total is reached (data_line.h).
//
// Its parts, each in a file of its own: the loop's run and counts (connection_loop.cpp),
// newcomers and places (connection_newcomers.cpp, deciding by connection_places.h), the records
// kept in order for the decisions (connection_orders.cpp), requests arriving with their holds
// and turns (connection_requests.cpp), answers going out (connection_answers.cpp); their shared
// records in connection_loop_parts.h.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/log_limit.h"
#include "foundation/posix_file.h"
#include "server/http/client_socket.h"
#include "server/http/connection_places.h"
#include "server/http/data_line.h"
#include "server/http/incoming_request.h"
#include "server/http/lingering_closes.h"
#include "server/http/place_index.h"
#include "server/http/rate_gate.h"
#include "server/http/recent_turns.h"
#include "server/http/reply.h"
#include "server/http/request_pool.h"
#include "server/http/transfer_pace.h"

namespace osb {

struct connection_limits {
    std::chrono::milliseconds head_time{10000};  // from accepting to the end of the head
    std::size_t max_head_size = 16384;           // request line and header lines
    int per_address = 32;                        // open connections of one client (client_key)
    int arriving_per_address = 8;                // of which still sending their request
    int total = 512;  // open connections in all, at most (see descriptors)
    // Of those, the places only known clients take (connection_policy::known); -1: an eighth
    // of the total.
    int known_places = -1;
    long descriptors = 0;  // the descriptor limit to fit in; 0: the process's own
    // Threads serving the requests that may wait in line (the data requests), and how many of
    // those requests are handed to them at once: one being made on the data thread, one ready
    // behind it, so that the data thread never idles while the rest wait in the loop, costing
    // no thread, each client's turn coming by the line's rule (data_line.h). One thread more is
    // kept for small answers: large answers take at most these, so a small one never waits
    // for a thread behind large ones in the making.
    int request_threads = 2;
    int quick_threads = 4;  // threads serving the others
    // The pace a request body must keep once its head has come: closed unanswered when it
    // falls behind. A small body is due within the grace; one that stops for the stall bound
    // is let go whatever its length.
    pace_bounds body_pace{512, std::chrono::milliseconds(10000), std::chrono::milliseconds(10000)};
    // The pace an answer must keep until its client has acknowledged it all (bytes taken by the
    // client's side, not only by the socket here): given up, the connection reset, when it
    // falls behind.
    pace_bounds answer_pace{16u << 10, std::chrono::milliseconds(10000),
                            std::chrono::milliseconds(30000)};
    // The same for an answer to a request that carried the token: only a stall ends it, so a
    // phone on the slowest link gets its photo whole.
    pace_bounds token_answer_pace{0, std::chrono::milliseconds(0),
                                  std::chrono::milliseconds(60000)};
    std::chrono::milliseconds idle_thread_time{30000};  // a request thread idle this long leaves
    // Requests of a client held back (connection_policy::held_until) wait in the loop, for at
    // most this long: when the hold is longer they are closed unanswered after it.
    std::chrono::milliseconds longest_hold{10000};
    // Held requests take their turns in the order they came while they are few; once more
    // than `few_held` wait and the oldest has waited `newest_first_after`, the newest go
    // first, so the share of requests that can be answered is answered at once rather than
    // all at the end of the longest hold.
    int few_held = 4;
    std::chrono::milliseconds newest_first_after{2000};
    // The bytes of request bodies still arriving, of all connections together, each counted
    // by its announced length from its start: past it new bodies wait unread, and the one
    // stalled longest is let go for a body ready to come.
    std::size_t most_body_bytes = 64u << 20;
    // A body of which nothing has come for this long may be let go for another.
    std::chrono::milliseconds stalled_body{1000};
    // A connection still sending is let go for a newcomer of a client holding as many places
    // as its own only once nothing has come from it for this long.
    std::chrono::milliseconds evictable_silence{1000};
    // A head not whole this long after its connection was accepted makes no progress: its
    // place may go to a newcomer, however its bytes trickle in.
    std::chrono::milliseconds head_grace{2000};
    // When every place is held by strangers still sending and a newcomer from an address
    // holding no place waits, strangers take turns: the one placed longest gives way, once it
    // has held its place this long. Well past what an honest small request takes on a slow
    // link (its head within the grace above, a stranger's body of a few KiB within a second
    // or two), so such a request is never cut; a crowd sending just above the body pace floor
    // holds each place for several seconds more than this.
    std::chrono::milliseconds turn_after{5000};
    // The bytes of answers handed over to be made and not yet handed to their clients'
    // sockets: past this, requests that may wait in line wait in the loop until answers have
    // gone (data_line.h). The answers being made when it is reached (request_threads large ones
    // at most, and a small one) may pass it.
    std::size_t most_answer_bytes = 128u << 20;
    // Past three quarters of that total, only the large answers of clients holding less than
    // this many bytes of answers are made (until seven eighths), and small answers (thumbnails,
    // listings, metadata) whoever asks them: the last quarter is kept for small answers and
    // devices holding little, so that no number of unread downloads, not even the asking
    // client's own, keeps a device's listings and thumbnails waiting. A large answer handed over
    // counts as at least this much until its size is known. A sixteenth of the default total.
    std::size_t small_holding = 8u << 20;
    // While those are full and another client's requests wait for room, the answer whose client
    // has acknowledged nothing of it for this long (the longest such) is let go, so that one
    // client's stalled downloads never hold another's requests for the whole stall bound.
    std::chrono::milliseconds stalled_answer{10000};
};

// What a request whose hold is over may bring.
struct admitted_request {
    long long most_body = 0;  // body bytes to take; a longer announced body is refused unread
    bool token = false;       // it carries the token: never let go for another's newcomer
};

// What the loop asks of the server while requests arrive; all are called on the loop thread.
struct connection_policy {
    // Until when a request of a client (client_key) whose head has come waits before anything
    // of its body is taken; a time not in the future lets it go now. Asked again when that time
    // comes. It must not tell by its answer whether the token is right (the request's body has
    // not been looked at yet).
    std::function<std::chrono::steady_clock::time_point(const std::string& key,
                                                        const ArrivedRequest& request)>
        held_until;
    // Asked once, when the hold of a request whose head could be read is over.
    std::function<admitted_request(const std::string& key, const RequestHead& head)> admitted;
    // The kind of answer of a request that waits in line for the data thread (data_line.h);
    // none for one served on the threads of its own that never wait for the others, nor for
    // room among the answers held (a greeting, a refusal). `token`: it carries the token
    // (admitted). Asked once, when the request has come. Unset: every request waits in line,
    // its answer counted large.
    std::function<std::optional<answer_kind>(const ArrivedRequest& request, bool token)> line_kind;
    // Whether the client (client_key) is known: it has shown the token recently. Told by its
    // address alone, never by a request still waiting its turn.
    std::function<bool(const std::string& key)> known;
};

// Who sent a request: its address and the key its connections are counted under.
struct request_client {
    std::string address;
    std::string key;
};

class connection_loop {
  public:
    // Runs on a request thread for each request that arrived; the answer to send (none: the
    // connection is closed without one).
    using handler = std::function<std::unique_ptr<reply>(const request_client& client,
                                                         ArrivedRequest& request)>;

    connection_loop(connection_limits limits, connection_policy policy, handler on_request);
    ~connection_loop();
    connection_loop(const connection_loop&) = delete;
    connection_loop& operator=(const connection_loop&) = delete;

    // Starts accepting on the listening sockets; false when the threads cannot be made.
    [[nodiscard]] bool start(std::vector<unique_fd> listeners);
    // Stops accepting and closes the connections still sending their request and those not
    // yet taken up; returns once the running handlers have finished. Their answers, and those
    // still being sent, get what the connection takes at once; the rest is given up.
    void stop();
    // The port of the first listening socket; 0 when not running.
    int port() const;
    // The bound of open connections in all, after fitting the descriptor limit, and of them
    // the places only known clients take.
    int total() const { return total_; }
    int known_places() const { return known_places_; }
    // The request threads running now, busy or idle, of both pools.
    int request_threads() const { return pool_.threads() + quick_pool_.threads(); }
    // Waits until at most `count` request threads run, up to the bound; whether they came down.
    [[nodiscard]] bool wait_for_request_threads(int count, std::chrono::milliseconds bound);

  private:
    struct arriving;
    struct newcomer;
    struct finished;
    class served;
    // What making room for a newcomer found: a place; its client's places all being served (it
    // is refused); its client at its own bound (it waits for one of its own to finish); none.
    enum class room { made, own_places_served, own_bound, none };

    void run();
    void accept_from(int listener);
    // Decides a newcomer at once: placed, left to wait for a place, or closed.
    void decide(std::unique_ptr<newcomer> item);
    // Places a newcomer when a place can be had; what became of it (none: it is still
    // `item`'s, unplaced).
    [[nodiscard]] room try_place(std::unique_ptr<newcomer>& item);
    // Leaves a newcomer to wait for a place, when the waiting room has room for it (a waiter
    // may give way, connection_places.h); else it is closed. Its `what` is what it has sent.
    void wait_for_place(std::unique_ptr<newcomer> item);
    // The waiter that gives way for the newcomer when the room is full; -1 when none does.
    [[nodiscard]] int waiting_victim_for(const newcomer& item);
    // Whether a known client's newcomer may wait beside the client's waiters: its request has
    // come whole and the client has fewer than half the room waiting, or it has not and the
    // client has fewer waiting whose requests have not come whole than it may.
    [[nodiscard]] bool known_may_wait(const newcomer& item) const;
    // The known client's own waiter that gives way for its newcomer when it has as many waiting
    // as it may; -1 when none does.
    [[nodiscard]] int own_waiter_for(const newcomer& item);
    // Into the waiting room and out of it, its index kept alike.
    void enter_waiting(std::unique_ptr<newcomer> item);
    std::unique_ptr<newcomer> leave_waiting(int fd);
    // The client has shown the token: its waiters are a known client's from now on.
    void now_known(const std::string& key);
    // Tells the indexes the places of the clients whose places changed since last asked.
    void sync_places();
    // What of its request a connection not yet read has sent, looked at without taking it.
    [[nodiscard]] places::waiter::sent what_has_come(int fd);
    // Places the newcomers waiting in their order (connection_places.h) while places can be
    // had; closes those that waited too long.
    void admit_waiting();
    // A newcomer waiting has sent its first bytes, or its client has gone.
    void waiting_event(int fd, std::uint32_t events);
    // A newcomer that had sent nothing when it found no place is decided again when its first
    // bytes come, or soon after (a few at a time, a few of one client's; when they are all
    // held, one held gives way to it as connection_places.h says, and is decided now); false
    // when no more can be held so, or it was once already.
    [[nodiscard]] bool put_off(std::unique_ptr<newcomer>& item);
    // The held newcomer that gives way for `item` when all are held; -1 when none does.
    [[nodiscard]] int held_victim_for(const newcomer& item);
    // Takes the newcomer out of those held for their first bytes (none when it is not there).
    [[nodiscard]] std::unique_ptr<newcomer> leave_put_off(int fd);
    void put_off_event(int fd, std::uint32_t events);
    void decide_put_off();
    void decide_again(int fd);
    // Makes room for a newcomer of the client, known or a stranger, that has sent `what` of its
    // request, carrying out what the place policy decides (connection_places.h).
    [[nodiscard]] room make_room(const std::string& key, bool known, places::waiter::sent what);
    // Reads what a connection chosen to give way has sent, going no further (no hold, no turn):
    // whether its request can now go on, so that it is not let go; the loop then goes on with
    // it (read_put_off) once the decision at hand is carried out.
    [[nodiscard]] bool read_before_letting_go(int fd);
    void read_put_off();
    // Of the places and waiters the client holds, those making no progress at `now`
    // (connection_places.h: arrival::still).
    [[nodiscard]] int still_of(const std::string& key, std::chrono::steady_clock::time_point now);
    // The places the client holds; counts_mutex_ held.
    [[nodiscard]] int places_of(const std::string& key) const;
    // The same, taking counts_mutex_.
    [[nodiscard]] int places_held(const std::string& key) const;
    // Whether a place is free for a newcomer of the client, counted as known or a stranger.
    [[nodiscard]] bool has_place(int open, int known_open, bool known) const;
    void begin_arriving(std::unique_ptr<newcomer> item);
    void read_from(int fd);
    // A request whose head has come: waits while its client is held back, then learns what
    // its body may bring. False while it waits, or once it has been closed.
    [[nodiscard]] bool pass_hold(int fd);
    // Gives the turns that are due to the held requests, in the order they came, or the newest
    // first under congestion (connection_places.h).
    void give_due_turns(std::chrono::steady_clock::time_point now);
    // Whether the newest held requests go first now.
    [[nodiscard]] bool newest_first(std::chrono::steady_clock::time_point now) const;
    // Whether the client of a held request has gone: reset, or ended before the body it owes.
    [[nodiscard]] bool client_gone(int fd, const arriving& incoming) const;
    // From when a connection still sending its request makes no progress (see the top), if
    // nothing more comes: silent for a while, a head past its grace or a body behind its pace.
    [[nodiscard]] std::chrono::steady_clock::time_point stalled_at(const arriving& incoming) const;
    // Tells the index of those that may give way what the connection's progress is now (or
    // that it may not: its request carries the token).
    void index_progress(const arriving& incoming);
    // Its deadline, kept in order among the others' (none while paused).
    void set_deadline(arriving& incoming, std::chrono::steady_clock::time_point deadline);
    void index_deadline(const arriving& incoming, bool in);
    // Held back or not, kept in order of when its hold began.
    void set_held(arriving& incoming, bool held, std::chrono::steady_clock::time_point now);
    // Room for one more body among those arriving: a stalled one let go; false when none is.
    [[nodiscard]] bool make_body_room(int reader);
    // Counts the body the request announced among those arriving, making room for it; false
    // when there is none (the reader pauses until there is).
    [[nodiscard]] bool take_body_room(arriving& incoming);
    void pause_reading(int fd);
    void resume_reading();
    // Watches the connection for `events` (0: only its client's reset), in the set or not.
    [[nodiscard]] bool watch_for(arriving& incoming, std::uint32_t events);
    // The request of the connection has come as far as it will: served, or left to wait in line.
    void arrived(int fd);
    // Hands the requests waiting in line over while the line lets them go (data_line.h); one
    // whose client has gone is dropped.
    void serve_in_line();
    // From a request thread: it is done with the request `serial` that waited in line, however
    // that ended; its turn is given back and the next in line may go.
    void line_turn_over(std::uint64_t serial) noexcept;
    // The bytes of the bodies of the client's requests waiting in line.
    [[nodiscard]] std::size_t line_bodies_of(const std::string& key) const;
    void hand_over(int fd, bool quick);
    // Closes a connection still sending its request (or held back), unanswered.
    void drop(int fd);
    std::unique_ptr<arriving> leave_arriving(int fd);
    void close_expired();
    // Stops accepting for a moment: out of descriptors.
    void pause_accepting();
    void resume_accepting();
    // From a request thread: the answer for the loop to send.
    void send_back(std::unique_ptr<finished> done);
    void take_finished();
    void begin_sending(std::unique_ptr<finished> done);
    void writable(int fd);
    // Ends a connection whose answer has gone (or failed): closed, or left to linger.
    void end_sending(int fd);
    void flush_at_stop();
    // Counts a place for a newcomer of the client; false when none is free.
    [[nodiscard]] bool admit(const std::string& key, bool known);
    void release(const std::string& key);
    void trim_memory();

    connection_limits limits_;
    connection_policy policy_;
    handler on_request_;
    int total_;
    int known_places_;              // of total_, the places only known clients take
    std::size_t most_waiting_;      // newcomers waiting for a place, at most
    int most_known_waiting_;        // of them, a known client's whose requests have not come whole
    int most_known_whole_waiting_;  // a known client's in all, at most
    std::vector<unique_fd> listeners_;
    unique_fd epoll_;
    unique_fd wake_;         // eventfd: readable once stopping
    unique_fd handed_back_;  // eventfd: readable when answers are handed back, or a place frees
    std::thread loop_thread_;
    bool running_ = false;

    // The loop thread's own: connections whose requests are arriving (or held back), the same
    // by age, how many each client has, those sending their answers, newcomers waiting for a
    // place, and a pause of accepting.
    std::map<int, std::unique_ptr<arriving>> arriving_;
    std::map<std::uint64_t, int> by_age_;
    std::unordered_map<std::string, int> arriving_per_key_;
    std::uint64_t next_serial_ = 0;  // of connections, naming them in their events
    std::vector<char> peek_buffer_;
    std::vector<std::uint64_t> read_later_;  // serials of those read_before_letting_go spared
    std::map<int, std::unique_ptr<finished>> sending_;
    std::map<int, std::unique_ptr<newcomer>> waiting_;  // by descriptor
    places::waiting_index waiting_index_;               // the same, in the policy's orders
    std::map<int, std::unique_ptr<newcomer>> put_off_;  // decided again soon, by descriptor
    std::size_t most_put_off_;
    // Strangers' clients that had their turn at a place a moment ago.
    recent_turns turns_;
    // The connections still sending that may give way, in the policy's orders.
    places::sending_index sending_index_;
    // Deadlines of those arriving (while not paused), and holds by when they began: by serial.
    std::set<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>> deadlines_;
    std::set<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>> held_;
    // The requests arrived that wait in line (named by their serials), those handed over and
    // the answers held, with their own lock (data_line.h).
    data_line line_;
    std::uint64_t next_waiting_ = 0;
    std::size_t body_bytes_ = 0;  // of requests arriving
    // The bodies of requests waiting in line, all together and by client.
    std::size_t line_body_bytes_ = 0;
    std::unordered_map<std::string, std::size_t> line_body_of_;
    std::chrono::steady_clock::time_point next_pace_look_{};
    bool trim_wanted_ = false;
    std::optional<std::chrono::steady_clock::time_point> trim_after_;
    std::vector<int> paused_readers_;
    bool accept_paused_ = false;
    std::chrono::steady_clock::time_point resume_accepting_;
    std::unique_ptr<lingering_closes> lingering_;

    std::mutex handed_back_mutex_;
    std::vector<std::unique_ptr<finished>> handed_back_list_;

    // The places each client holds, and of them those in the known clients' share.
    struct held_places {
        int open = 0;
        int known = 0;
    };
    mutable std::mutex counts_mutex_;
    std::unordered_map<std::string, held_places> per_address_;
    std::vector<std::string> places_changed_;  // clients whose places changed, for sync_places
    int open_ = 0;
    int known_open_ = 0;  // places taken in the known clients' share
    std::atomic<bool> waiting_for_room_{false};
    // The bodies of requests handed to the request threads and not yet done with.
    std::atomic<std::size_t> served_body_bytes_{0};

    request_pool pool_;
    request_pool quick_pool_;
    address_log_gate refusals_{std::chrono::seconds(1)};
    log_limit refusal_lines_;
    log_limit eviction_lines_;
    log_limit hold_lines_;
    log_limit body_lines_;
    log_limit slow_lines_;
};

}  // namespace osb
