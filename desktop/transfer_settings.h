// The limits every FTP and HTTP transfer is held to, as process-wide settings with defaults: how
// much a server may send (into memory, as a listing, or onto the disk as it arrives), the speed
// below which a transfer is given up, the whole time of a listing or a single command, and how
// long one reply on the control connection may take. A new request copies them when it is made;
// each request may then be given its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>

namespace osb {

struct transfer_settings {
    // The most bytes kept in memory for one answer: a file read into memory, an HTTP answer.
    std::int64_t memory_cap = std::int64_t{64} << 20;
    // The most bytes of one folder listing (its text, held in memory).
    std::int64_t listing_cap = std::int64_t{64} << 20;
    // The most bytes of a file written to the disk as it arrives, besides the room its volume
    // has left, which always holds (disk_room.h); none by default.
    std::int64_t disk_cap = std::numeric_limits<std::int64_t>::max();
    // A transfer that moves fewer than speed_floor bytes a second for speed_window ends.
    long speed_floor = 4096;
    std::chrono::seconds speed_window{30};
    // After this grace, a file's transfer ends once its average since it began falls below
    // speed_floor; its whole time is the grace and its size (announced, else its cap) at the
    // floor.
    std::chrono::seconds speed_grace{30};
    // The whole time a listing or a command without a file may take (0: no limit).
    std::chrono::seconds small_request_time{60};
    // How long one reply to a command on the control connection may take.
    std::chrono::seconds reply_time{30};
};

// The settings new requests take; the defaults above until set. Any thread.
void set_transfer_settings(const transfer_settings& settings);
transfer_settings current_transfer_settings();

}  // namespace osb
