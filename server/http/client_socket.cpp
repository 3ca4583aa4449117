#include "server/http/client_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace osb {

client_socket::client_socket(unique_fd fd, std::string address, std::string key,
                             std::string pending, int stop_fd)
    : fd_(std::move(fd)), address_(std::move(address)), key_(std::move(key)),
      pending_(std::move(pending)), stop_fd_(stop_fd) {}

bool client_socket::wait(short events, clock::time_point deadline, bool watch_stop) {
    const bool stop = watch_stop && stop_fd_ >= 0;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        if (left.count() <= 0) return false;
        pollfd fds[2] = {{fd_.get(), events, 0}, {stop_fd_, POLLIN, 0}};
        const int n = ::poll(fds, stop ? 2 : 1,
                             static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (n < 0 && errno != EINTR) return false;
        if (n <= 0) continue;
        if (stop && (fds[1].revents & POLLIN)) return false;
        if (fds[0].revents) return true;  // ready, or an error the next call reports
    }
}

std::size_t client_socket::read(char* buffer, std::size_t size, clock::time_point deadline) {
    if (size == 0) return 0;
    if (!pending_.empty()) {
        const std::size_t n = std::min(size, pending_.size());
        std::memcpy(buffer, pending_.data(), n);
        pending_.erase(0, n);
        return n;
    }
    for (;;) {
        const ssize_t n = ::recv(fd_.get(), buffer, size, MSG_DONTWAIT);
        if (n > 0) return static_cast<std::size_t>(n);
        if (n == 0) return 0;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return 0;
        if (!wait(POLLIN, deadline, true)) return 0;
    }
}

bool client_socket::write(std::string_view bytes, clock::time_point deadline) {
    return write(std::span(&bytes, 1), deadline);
}

bool client_socket::write(std::span<const std::string_view> pieces, clock::time_point deadline) {
    std::size_t piece = 0;   // the piece holding the first byte not yet sent
    std::size_t offset = 0;  // that byte's place in it
    for (;;) {
        while (piece < pieces.size() && offset == pieces[piece].size()) {
            ++piece;
            offset = 0;
        }
        if (piece == pieces.size()) return true;
        constexpr std::size_t most = 8;  // a few at a time: the system's limit is far higher
        iovec vectors[most];
        std::size_t count = 0;
        for (std::size_t i = piece; i < pieces.size() && count < most; ++i) {
            const std::string_view rest = pieces[i].substr(i == piece ? offset : 0);
            if (!rest.empty()) vectors[count++] = {const_cast<char*>(rest.data()), rest.size()};
        }
        msghdr message{};
        message.msg_iov = vectors;
        message.msg_iovlen = count;
        const ssize_t n = ::sendmsg(fd_.get(), &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            for (auto left = static_cast<std::size_t>(n); left > 0;) {
                const std::size_t taken = std::min(left, pieces[piece].size() - offset);
                offset += taken;
                left -= taken;
                if (offset == pieces[piece].size()) {
                    ++piece;
                    offset = 0;
                }
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if ((n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ||
            !wait(POLLOUT, deadline, true)) {
            write_failed_ = true;
            return false;
        }
    }
}

bool client_socket::finish(bool more_announced) {
    if (!fd_) return false;
    if (write_failed_) {
        const linger reset{1, 0};
        ::setsockopt(fd_.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        return false;
    }
    ::shutdown(fd_.get(), SHUT_WR);
    // Input still unread at close would reset the connection: drop what is there now.
    char sink[16384];
    std::size_t dropped = 0;
    for (;;) {
        const ssize_t n = ::recv(fd_.get(), sink, sizeof sink, MSG_DONTWAIT);
        if (n > 0) {
            dropped += static_cast<std::size_t>(n);
            if (dropped >= (1u << 20)) return true;  // the rest is dropped elsewhere
            continue;
        }
        if (n == 0) return false;  // the client's end: nothing more to come
        if (errno == EINTR) continue;
        // Nothing waiting: a client that sent no more than its request is done; one that sent
        // more, or announced more than was read, may send more still.
        return (errno == EAGAIN || errno == EWOULDBLOCK) && (dropped > 0 || more_announced);
    }
}

client_socket::clock::duration transfer_time(long long length, transfer_bounds bounds) {
    const long long kib = length < 0 ? 0 : length / 1024;  // a second for each
    const long long milliseconds = kib >= bounds.longest.count() ? bounds.longest.count() : kib * 1000;
    return std::chrono::milliseconds(
        std::clamp<long long>(milliseconds, bounds.shortest.count(), bounds.longest.count()));
}

}  // namespace osb
