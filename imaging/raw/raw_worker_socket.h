// One packet of the raw workers' socket (raw_worker_protocol.h) sent or received, with at most
// one descriptor riding along: what both the program and its workers speak.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <span>
#include <string_view>

#include "foundation/posix_file.h"

namespace pix {

// Sends `head` and then `tail` as one packet, with `fd` attached when it is not -1; false
// unless the whole packet went.
[[nodiscard]] bool send_raw_packet(int socket, std::span<const std::byte> head,
                                   std::string_view tail = {}, int fd = -1);

template <class Message>
[[nodiscard]] bool send_raw_message(int socket, const Message& message, std::string_view tail = {},
                                    int fd = -1) {
    return send_raw_packet(socket, std::as_bytes(std::span(&message, 1)), tail, fd);
}

// What one receive gave.
struct raw_packet {
    // The packet's length; 0 when the other end is closed, -1 on an error or a packet or
    // descriptor list that did not fit.
    ssize_t bytes = -1;
    // The first descriptor that came along; every other one is closed as it arrives and
    // counted here.
    osb::unique_fd fd;
    int other_descriptors = 0;
};

// Receives one packet into `buffer` (its descriptors closed on exec in this process).
[[nodiscard]] raw_packet receive_raw_packet(int socket, std::span<char> buffer);

}  // namespace pix
