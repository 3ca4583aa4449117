// osb::lingering_closes: connections whose answer has been sent while their client may still
// be sending (a body refused unread, a request sent after the first). Closing such a socket
// with unread input would reset it and could take the answer with it, so the loop keeps it a
// short while, reading and dropping what comes, and closes it at the client's end, after a
// bound of bytes or at its deadline. No thread waits for it. Each keeps its place among the
// server's connections until it is closed (`closed` is told its client's key then); when a
// place is wanted, the oldest may be closed early. Used on the loop thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>

#include "foundation/posix_file.h"

namespace osb {

class lingering_closes {
  public:
    using clock = std::chrono::steady_clock;

    // Watched in the epoll set (not owned); at most `most` at once (more are closed at once).
    explicit lingering_closes(int epoll_fd, std::function<void(const std::string& key)> closed,
                              std::size_t most = 256,
                              clock::duration time = std::chrono::seconds(1),
                              std::size_t most_bytes = 1u << 20)
        : epoll_fd_(epoll_fd),
          closed_(std::move(closed)),
          most_(most),
          time_(time),
          most_bytes_(most_bytes) {}

    void add(unique_fd fd, std::string key);
    [[nodiscard]] bool holds(int fd) const { return held_.count(fd) != 0; }
    // Drops what the client sent; closes at its end or past the bound of bytes.
    void readable(int fd);
    // Closes those whose time is over.
    void sweep(clock::time_point now = clock::now());
    // Closes the oldest (of the client, when a key is given); false when there is none.
    [[nodiscard]] bool close_oldest(const std::string* key = nullptr);
    std::size_t size() const { return held_.size(); }
    void clear();

  private:
    struct held {
        unique_fd fd;
        std::string key;
        clock::time_point deadline;
        std::size_t dropped = 0;
    };
    void close(int fd);

    int epoll_fd_;
    std::function<void(const std::string& key)> closed_;
    std::size_t most_;
    clock::duration time_;
    std::size_t most_bytes_;
    std::map<int, held> held_;
};

}  // namespace osb
