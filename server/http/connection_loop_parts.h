// What the connection loop's files share: its records of connections (arriving, waiting for a
// place, sending their answers) and the small helpers every part uses. Included by the loop's
// own files only.
#pragma once

#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/log.h"
#include "server/http/client_address.h"
#include "server/http/connection_loop.h"
#include "server/http/connection_places.h"
#include "server/http/event_tag.h"

namespace osb {

using clock_type = std::chrono::steady_clock;

inline void wake(int eventfd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(eventfd, &one, sizeof one);
}

// Watches the descriptor for `events`, its events naming the connection `serial`; false when
// it cannot be.
inline bool watch(int epoll, int fd, std::uint64_t serial, std::uint32_t events, int op) {
    epoll_event event{};
    event.events = events;
    event.data.u64 = event_tag(fd, serial);
    return ::epoll_ctl(epoll, op, fd, &event) == 0;
}

struct connection_loop::arriving {
    explicit arriving(std::size_t max_head_size) : request(max_head_size) {}

    unique_fd fd;
    std::string address;
    std::string key;  // its connections are counted under this
    std::uint64_t serial = 0;
    bool known = false;  // its client was known when it came: never a stranger's to take
    IncomingRequest request;
    clock_type::time_point accepted;
    clock_type::time_point deadline;
    std::optional<transfer_pace> body_pace;  // once the head announced a body
    clock_type::time_point progressed;       // when body bytes last came
    clock_type::time_point heard;            // when any bytes last came (or it was accepted)
    int reads = 0;                           // how many times bytes came: 1 or 0 is idle
    bool token = false;                      // its request carries the token, its hold over
    bool has_room = false;                   // its body's length is counted in body_bytes_
    std::size_t room = 0;                    // that length
    bool watched = true;                     // in the epoll set
    bool paused = false;                     // not read for now: too many body bytes arriving
    clock_type::time_point paused_since;
    bool held = false;  // its head came; waiting for its client's hold to end
    clock_type::time_point held_since;
    bool let_go = false;  // its hold is over: not asked again
    // Arrived, waiting in line to be served (for room among the answers held, or its turn);
    // no longer counted among its client's connections still sending, its body (`room`)
    // counted among the bodies in line.
    bool waits_for_answers = false;
};

// A newcomer taken off the listening queue, until it has a place (or waiting for one).
struct connection_loop::newcomer {
    unique_fd fd;
    sockaddr_storage address{};
    std::string key;
    bool known = false;
    clock_type::time_point since;
    std::uint64_t serial = 0;  // names it in its events, and once placed among those arriving
    std::uint64_t order = 0;   // among those waiting, in the order they came
    // What of its request has come while it waits.
    places::waiter::sent what = places::waiter::sent::nothing;
    bool watched = false;         // in the epoll set while it waits
    bool watching_input = false;  // for more of its head, not only for its client's end
    bool put_off = false;         // decided once already, when it had sent nothing
    bool reopened = false;        // a stranger whose client had its turn a moment ago
};

// A connection whose request has been served: its answer on its way out.
struct connection_loop::finished {
    std::unique_ptr<client_socket> socket;
    std::uint64_t serial = 0;     // names the connection in its events
    bool known = false;           // its client was known when it came
    bool token = false;           // its request carried the token
    bool more_announced = false;  // a body announced and not read
    std::optional<transfer_pace> pace;
    bool watched = false;
    bool reading = false;  // its client's input is watched, to be dropped
};

}  // namespace osb
