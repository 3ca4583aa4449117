// The connections of the HTTP server. One thread accepts connections and reads their request
// heads without blocking, so idle and slow clients cost no thread: a connection whose head has
// not arrived within its time is closed, and the connections of one client address and of all
// clients are bounded (more are closed at once). A connection whose head has arrived is handed
// to a request thread (more are started as needed, up to the connection bound; one idle for its
// idle time leaves), which runs the handler: body, servlet, answer. The connection is closed
// when the handler returns.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "foundation/posix_file.h"
#include "server/client_socket.h"
#include "server/rate_gate.h"

namespace osb {

struct connection_limits {
    std::chrono::milliseconds head_time{10000};  // from accepting to the end of the head
    std::size_t max_head_size = 16384;           // request line and header lines
    int per_address = 32;                        // open connections of one client (client_key)
    int total = 512;                             // open connections in all
    transfer_bounds transfer;                    // for a body, and for an answer
    std::chrono::milliseconds idle_thread_time{30000};  // a request thread idle this long leaves
};

class connection_loop {
  public:
    // Runs on a request thread for each connection whose head arrived: the head's bytes (up to
    // and with its blank line), or empty with head_too_large set.
    using handler = std::function<void(client_socket& client, std::string_view head,
                                       bool head_too_large)>;

    connection_loop(connection_limits limits, handler on_request);
    ~connection_loop();
    connection_loop(const connection_loop&) = delete;
    connection_loop& operator=(const connection_loop&) = delete;

    // Starts accepting on the listening sockets; false when the threads cannot be made.
    bool start(std::vector<unique_fd> listeners);
    // Stops accepting and closes the connections still sending their heads and those not yet
    // taken up; returns once the running handlers have finished (their reads give up now, and
    // so do their writes once the client takes no more).
    void stop();
    // The port of the first listening socket; 0 when not running.
    int port() const;
    // The request threads running now, busy or idle.
    int request_threads() const;
    // Waits until at most `count` request threads run, up to the bound; whether they came down.
    bool wait_for_request_threads(int count, std::chrono::milliseconds bound);

  private:
    struct pending_head;
    struct job;

    void run();
    void accept_from(int listener);
    void read_head(int fd);
    void close_expired();
    void submit(job work);
    // Takes up jobs until stopping, or until idle for the idle time: then the thread leaves.
    void serve(std::list<std::thread>::iterator self);
    // Counts a connection of the client in; false when a bound is reached.
    bool admit(const std::string& key);
    void release(const std::string& key);

    connection_limits limits_;
    handler on_request_;
    std::vector<unique_fd> listeners_;
    unique_fd epoll_;
    unique_fd wake_;  // eventfd: readable once stopping
    std::thread loop_thread_;
    bool running_ = false;

    // The loop thread's own: connections sending their heads, and a pause of accepting.
    std::map<int, std::unique_ptr<pending_head>> heads_;
    bool accept_paused_ = false;
    std::chrono::steady_clock::time_point resume_accepting_;

    std::mutex counts_mutex_;
    std::unordered_map<std::string, int> per_address_;
    int open_ = 0;

    mutable std::mutex jobs_mutex_;
    std::condition_variable jobs_ready_;
    std::condition_variable threads_changed_;
    std::deque<std::unique_ptr<job>> jobs_;
    std::list<std::thread> workers_;
    std::thread retired_;  // the last request thread that left; joined by the next one or at stop
    int idle_workers_ = 0;
    bool stopping_ = false;

    address_log_gate refusals_{std::chrono::seconds(1)};
};

}  // namespace osb
