// The data the connection loop's epoll events carry: a descriptor and the serial of the
// connection it was watched for, so that an event left over for a closed connection never
// reaches a newer one on the same descriptor number.
#pragma once

#include <cstdint>

namespace osb {

// Serial 0 names the loop's own descriptors (listeners, wake-ups); connections count from 1,
// their low 32 bits kept in the tag.
[[nodiscard]] constexpr std::uint64_t event_tag(int fd, std::uint64_t serial) {
    return (serial << 32) | static_cast<std::uint32_t>(fd);
}
// The next connection serial after `serial`: one whose kept bits are never 0.
[[nodiscard]] constexpr std::uint64_t next_connection_serial(std::uint64_t serial) {
    ++serial;
    if (static_cast<std::uint32_t>(serial) == 0) ++serial;
    return serial;
}
[[nodiscard]] constexpr int event_fd(std::uint64_t tag) {
    return static_cast<int>(static_cast<std::uint32_t>(tag & 0xffffffffu));
}
[[nodiscard]] constexpr std::uint64_t event_serial(std::uint64_t tag) {
    return tag >> 32;
}
// Whether the event's tag names the connection of that serial.
[[nodiscard]] constexpr bool names(std::uint64_t event_serial, std::uint64_t serial) {
    return event_serial == static_cast<std::uint32_t>(serial);
}

}  // namespace osb
