// The connections of the HTTP server. One thread accepts connections and reads each request
// without blocking, its head and then the body the head announces, so idle clients and slow
// or stalled senders cost no thread. A request that has arrived whole (or as far as its client
// sent it within its time) is handed to a bounded pool of request threads, which run the
// handler: servlet and answer; the connection is closed when the handler returns.
//
// Bounds: a request's head must arrive within its time (else the connection is closed) and
// its body within a time that follows its length. The connections of one client address
// (client_address.h) and of all clients are bounded, and so are those of one client still
// sending their request. A newcomer beyond a bound takes the place of the oldest connection
// still sending its request (of its own address when that address is at its bound), which is
// closed unanswered. When every place is taken by requests being served, newcomers wait in the
// listening queue until one is answered; a client whose own places are all being served is
// refused. The bound of all connections follows the descriptor limit of the process. After
// its answer, a connection whose client may still be sending is kept by the loop a short while
// (lingering_closes.h) rather than by its request thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "foundation/posix_file.h"
#include "server/http/client_socket.h"
#include "server/http/incoming_request.h"
#include "server/http/lingering_closes.h"
#include "server/http/rate_gate.h"
#include "server/http/request_pool.h"

namespace osb {

struct connection_limits {
    std::chrono::milliseconds head_time{10000};  // from accepting to the end of the head
    std::size_t max_head_size = 16384;           // request line and header lines
    int per_address = 32;          // open connections of one client (client_key)
    int arriving_per_address = 8;  // of which still sending their request
    int total = 512;               // open connections in all, at most (see descriptors)
    long descriptors = 0;          // the descriptor limit to fit in; 0: the process's own
    int request_threads = 16;      // threads serving arrived requests
    transfer_bounds transfer;      // for a body, and for an answer
    std::chrono::milliseconds idle_thread_time{30000};  // a request thread idle this long leaves
    // Requests of a client held back (connection_policy::held_until) wait in the loop, for at
    // most this long: when the hold is longer they are closed unanswered after it.
    std::chrono::milliseconds longest_hold{10000};
};

// What the loop asks of the server while requests arrive; both are called on the loop thread.
struct connection_policy {
    // The most body bytes to take with the head; a longer announced body is refused unread.
    IncomingRequest::BodyLimit body_limit;
    // Until when the requests of a client (client_key) wait before they are served.
    std::function<std::chrono::steady_clock::time_point(const std::string& key)> held_until;
};

class connection_loop {
  public:
    // Runs on a request thread for each request that arrived.
    using handler = std::function<void(client_socket& client, ArrivedRequest& request)>;

    connection_loop(connection_limits limits, connection_policy policy, handler on_request);
    ~connection_loop();
    connection_loop(const connection_loop&) = delete;
    connection_loop& operator=(const connection_loop&) = delete;

    // Starts accepting on the listening sockets; false when the threads cannot be made.
    [[nodiscard]] bool start(std::vector<unique_fd> listeners);
    // Stops accepting and closes the connections still sending and those not yet taken up;
    // returns once the running handlers have finished (their reads give up now, and so do
    // their writes once the client takes no more).
    void stop();
    // The port of the first listening socket; 0 when not running.
    int port() const;
    // The bound of open connections in all, after fitting the descriptor limit.
    int total() const { return total_; }
    // The request threads running now, busy or idle.
    int request_threads() const { return pool_.threads(); }
    // Waits until at most `count` request threads run, up to the bound; whether they came down.
    [[nodiscard]] bool wait_for_request_threads(int count, std::chrono::milliseconds bound) {
        return pool_.wait_for_threads(count, bound);
    }

  private:
    struct arriving;
    class served;

    void run();
    void accept_from(int listener);
    // Makes room for a newcomer of the client; false when there is none to be made.
    [[nodiscard]] bool make_room(const std::string& key);
    void read_from(int fd);
    // The request of the connection has come as far as it will: served, or held back.
    void arrived(int fd);
    void hand_over(int fd);
    // Closes a connection still sending its request (or held back), unanswered.
    void drop(int fd);
    void close_expired();
    // Stops accepting for a moment: out of descriptors, or (for_room) every place taken by a
    // request being served, until one is answered.
    void pause_accepting(bool for_room);
    [[nodiscard]] bool full_of_served();
    // From a request thread: a connection whose client may still be sending, for the loop to
    // close a little later.
    void linger(unique_fd fd);
    void take_lingering();
    [[nodiscard]] bool admit(const std::string& key);
    void release(const std::string& key);

    connection_limits limits_;
    connection_policy policy_;
    handler on_request_;
    int total_;
    std::vector<unique_fd> listeners_;
    unique_fd epoll_;
    unique_fd wake_;         // eventfd: readable once stopping
    unique_fd handed_back_;  // eventfd: readable when connections are handed back to linger
    std::thread loop_thread_;
    bool running_ = false;

    // The loop thread's own: connections whose requests are arriving (or held back), the same
    // by age, how many each client has, and a pause of accepting.
    std::map<int, std::unique_ptr<arriving>> arriving_;
    std::map<std::uint64_t, int> by_age_;
    std::unordered_map<std::string, int> arriving_per_key_;
    std::uint64_t next_serial_ = 0;
    bool accept_paused_ = false;
    bool paused_for_room_ = false;
    std::chrono::steady_clock::time_point resume_accepting_;
    std::unique_ptr<lingering_closes> lingering_;

    std::mutex handed_back_mutex_;
    std::vector<unique_fd> handed_back_fds_;

    std::mutex counts_mutex_;
    std::unordered_map<std::string, int> per_address_;
    int open_ = 0;
    std::atomic<bool> waiting_for_room_{false};

    request_pool pool_;
    address_log_gate refusals_{std::chrono::seconds(1)};
};

}  // namespace osb
