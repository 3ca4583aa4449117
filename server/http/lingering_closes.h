// osb::lingering_closes: connections whose answer has been handed to the socket (their sending
// side half-closed) while their client may still be sending (a body refused unread, a request
// sent after the first) or the end of the answer still waits in the socket for the client.
// Closing such a socket with unread input, or with input still to come while the answer is
// on its way, would reset it and could take the answer with it, so the loop keeps it, reading
// and dropping what comes: until the client has acknowledged the whole answer (held to the
// answer's pace meanwhile: fallen behind, it is reset), then a short while more; it is closed
// at the client's end, after a bound of bytes or at its deadline. No thread waits for it.
// Each keeps its place among the server's connections until it is closed: every call that
// closes some hands back their clients' keys, for the caller to give their places back. When a
// place is wanted, the oldest may be closed early, those whose answer has all arrived first.
// Used on the loop thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/posix_file.h"
#include "server/http/transfer_pace.h"

namespace osb {

class lingering_closes {
  public:
    using clock = std::chrono::steady_clock;

    // Watched in the epoll set (not owned); at most `most` at once (more are closed at once).
    explicit lingering_closes(int epoll_fd, std::size_t most = 256,
                              clock::duration time = std::chrono::seconds(1),
                              std::size_t most_bytes = 1u << 20)
        : epoll_fd_(epoll_fd), most_(most), time_(time), most_bytes_(most_bytes) {}

    // An answer still on its way: the pace it is held to and the bytes the socket took.
    struct in_flight {
        transfer_pace pace;
        std::size_t handed = 0;
    };
    // `known`: its client was known (connection_loop.h), so no stranger's newcomer closes it.
    // `serial` names the connection in its epoll events. The key back when it could not be
    // kept and was closed at once.
    [[nodiscard]] std::optional<std::string> add(unique_fd fd, std::string key,
                                                 std::optional<in_flight> answer = std::nullopt,
                                                 bool known = false, std::uint64_t serial = 0);
    // Whether the connection is one of these (and still the one the serial names, when given).
    [[nodiscard]] bool holds(int fd, std::optional<std::uint64_t> serial = std::nullopt) const;
    // Drops what the client sent; closes at its end or past the bound of bytes (its key back).
    [[nodiscard]] std::optional<std::string> readable(int fd);
    // Closes those whose time is over, and resets those whose answer fell behind its pace.
    [[nodiscard]] std::vector<std::string> sweep(clock::time_point now = clock::now());
    // Closes the oldest (of the client, when a key is given; else a stranger's only, when
    // `strangers_only`); its key, none when there is none.
    [[nodiscard]] std::optional<std::string> close_oldest(const std::string* key = nullptr,
                                                          bool strangers_only = false);
    // How many the client has.
    [[nodiscard]] int count_of(const std::string& key) const;
    std::size_t size() const { return held_.size(); }
    [[nodiscard]] std::vector<std::string> clear();

  private:
    struct held {
        unique_fd fd;
        std::string key;
        clock::time_point deadline;
        std::size_t dropped = 0;
        std::optional<in_flight> answer;  // until the client has acknowledged all of it
        bool known = false;
        std::uint64_t serial = 0;
    };
    // Its key.
    std::string close(int fd, bool reset = false);

    int epoll_fd_;
    std::size_t most_;
    clock::duration time_;
    std::size_t most_bytes_;
    std::map<int, held> held_;
    clock::time_point next_look_{};  // at answers in flight
};

}  // namespace osb
