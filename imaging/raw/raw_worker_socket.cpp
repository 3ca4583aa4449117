// Packets of the raw workers' socket: a whole message or nothing, and no descriptor kept that
// was not asked for.
#include "imaging/raw/raw_worker_socket.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace pix {

bool send_raw_packet(int socket, std::span<const std::byte> head, std::string_view tail, int fd) {
    iovec io[2] = {{const_cast<std::byte*>(head.data()), head.size()},
                   {const_cast<char*>(tail.data()), tail.size()}};
    msghdr message{};
    message.msg_iov = io;
    message.msg_iovlen = tail.empty() ? 1 : 2;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    ssize_t n;
    do {
        n = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n >= 0 && static_cast<std::size_t>(n) == head.size() + tail.size();
}

raw_packet receive_raw_packet(int socket, std::span<char> buffer) {
    raw_packet packet;
    iovec io{buffer.data(), buffer.size()};
    // Room for a few descriptors, so that more than one is seen (and closed) rather than
    // dropped unseen; the kernel closes those past the room and says so (MSG_CTRUNC).
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    do {
        n = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return packet;  // nothing came: the control buffer is not looked at
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS ||
            c->cmsg_len < CMSG_LEN(0))
            continue;
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int received = -1;
            std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof received);
            if (received < 0) continue;
            if (!packet.fd) {
                packet.fd = osb::unique_fd(received);
            } else {
                osb::unique_fd extra(received);  // closed here
                ++packet.other_descriptors;
            }
        }
    }
    if ((message.msg_flags & MSG_CTRUNC) != 0) ++packet.other_descriptors;
    packet.bytes = (message.msg_flags & MSG_TRUNC) != 0 ? -1 : n;
    return packet;
}

}  // namespace pix
