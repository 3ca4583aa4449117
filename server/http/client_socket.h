// One client connection after its request has been served: the socket, the client's address
// and the answer to send, sent by the connection loop as far as the socket takes it each time,
// so that a client that reads slowly, or not at all, holds no thread; then the connection's end.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "foundation/posix_file.h"
#include "server/http/reply.h"

namespace osb {

class client_socket {
  public:
    using clock = std::chrono::steady_clock;

    // The client's address and the key its connections are counted under (client_address.h).
    client_socket(unique_fd fd, std::string address, std::string key);
    client_socket(const client_socket&) = delete;
    client_socket& operator=(const client_socket&) = delete;

    const std::string& address() const { return address_; }
    const std::string& key() const { return key_; }
    int fd() const { return fd_.get(); }

    // The answer to send (none: nothing to send); kept until this object goes.
    void set_answer(std::unique_ptr<reply> answer);
    // The answer's length in bytes, and how many of them the socket has taken so far.
    std::size_t answer_size() const { return size_; }
    std::size_t handed() const { return handed_; }
    // The bytes the socket has taken and the client has not yet acknowledged.
    std::size_t unacknowledged() const;

    enum class progress { done, blocked, failed };
    // Sends as much of the answer as the socket takes now, without waiting: done when the
    // last byte has gone, blocked when the socket takes no more for now, failed when the
    // connection failed (the connection is then reset at its close).
    [[nodiscard]] progress send_some();
    // Gives the answer up: what is still queued for the client is dropped at the close (a
    // reset), not kept sending.
    void abandon() { failed_ = true; }
    enum class input { open, ended, too_much };
    // Reads and drops what the client sent after its request while its answer goes out, so
    // that no unread input resets the answer at the close: open while more may come, ended at
    // the client's end, too_much past a bound (then it is no longer read).
    [[nodiscard]] input drain();
    // Ends the connection, which is closed when this object goes (or taken with take_fd()).
    // After a whole answer nothing more is sent and what the client has sent is read and
    // dropped; true when the connection should be kept open a while (without waiting here:
    // see lingering_closes.h): the client may still be sending (it sent more than its
    // request, or `more_announced`: it announced a body that was not read), or part of the
    // answer still waits in the socket for the client, and input arriving after the close
    // would reset the connection and lose it. Not after the client's end, past which nothing
    // can come. After a failed or abandoned answer, the connection is reset at its close.
    [[nodiscard]] bool finish(bool more_announced = false);
    // The socket, which this object no longer closes.
    unique_fd take_fd() { return std::move(fd_); }

  private:
    unique_fd fd_;
    std::string address_;
    std::string key_;
    std::unique_ptr<reply> answer_;
    std::size_t size_ = 0;
    std::size_t piece_ = 0;   // the piece holding the first byte not yet sent
    std::size_t offset_ = 0;  // that byte's place in it
    std::size_t handed_ = 0;
    std::size_t dropped_ = 0;  // input read and dropped
    bool input_ended_ = false;
    bool failed_ = false;
};

}  // namespace osb
