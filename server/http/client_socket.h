// One client connection while a request thread serves it: the socket, the client's address and
// the bytes that came after the request head, with reads and writes that give up at a deadline
// or when the server stops, so that no client can hold a thread for longer than its deadline.
#pragma once

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "foundation/posix_file.h"

namespace osb {

class client_socket {
  public:
    using clock = std::chrono::steady_clock;

    // The client's address and the key its connections are counted under (client_address.h);
    // stop_fd (not owned) becomes readable when the server stops.
    client_socket(unique_fd fd, std::string address, std::string key, std::string pending,
                  int stop_fd);
    client_socket(const client_socket&) = delete;
    client_socket& operator=(const client_socket&) = delete;

    const std::string& address() const { return address_; }
    const std::string& key() const { return key_; }

    // Up to size bytes, the pending ones first; 0 when the client has closed, the deadline has
    // passed, the server stops or the connection failed.
    std::size_t read(char* buffer, std::size_t size, clock::time_point deadline);
    // Every byte; false when the deadline passes first, the connection failed, or the server
    // stops while the client is not taking more (what the connection takes at once is sent
    // even then, so a stopping server still sends the answers a client reads).
    [[nodiscard]] bool write(std::string_view bytes, clock::time_point deadline);
    // The same for pieces sent one after the other, as one stream: each is handed to the
    // system where it lies, never joined into one buffer first.
    [[nodiscard]] bool write(std::span<const std::string_view> pieces,
                             clock::time_point deadline);
    // Ends the connection, which is closed when this object goes (or taken with take_fd()).
    // After a whole answer nothing more is sent and what the client has sent is read and
    // dropped; true when the client may still be sending (it sent more than its request, or
    // `more_announced`: it announced a body that was not read): closed now, it would be
    // reset and the answer could be lost, so it should be kept open a short while (without
    // waiting here: see lingering_closes.h). After a write that failed, the connection is reset
    // at its close: what is still queued for the client is dropped, not kept sending.
    [[nodiscard]] bool finish(bool more_announced = false);
    // The socket, which this object no longer closes.
    unique_fd take_fd() { return std::move(fd_); }

  private:
    // Whether the socket became ready for the events before the deadline (and, when watched,
    // the server's stop).
    [[nodiscard]] bool wait(short events, clock::time_point deadline, bool watch_stop);

    unique_fd fd_;
    std::string address_;
    std::string key_;
    std::string pending_;
    int stop_fd_;
    bool write_failed_ = false;
};

// The time a body or an answer may take to cross: at least 1 KiB a second is asked of the
// client, yet never less than the shortest nor more than the longest time.
struct transfer_bounds {
    std::chrono::milliseconds shortest{10000};
    std::chrono::milliseconds longest{30000};
};

// How long a transfer of the length may take within the bounds.
client_socket::clock::duration transfer_time(long long length, transfer_bounds bounds = {});

}  // namespace osb
