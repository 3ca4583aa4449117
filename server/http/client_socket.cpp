#include "server/http/client_socket.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace osb {

client_socket::client_socket(unique_fd fd, std::string address, std::string key)
    : fd_(std::move(fd)), address_(std::move(address)), key_(std::move(key)) {}

void client_socket::set_answer(std::unique_ptr<reply> answer) {
    answer_ = std::move(answer);
    size_ = 0;
    piece_ = offset_ = 0;
    if (answer_) {
        for (const std::string_view piece : answer_->pieces()) size_ += piece.size();
    }
}

client_socket::progress client_socket::send_some() {
    if (failed_) return progress::failed;
    if (!answer_) return progress::done;
    const std::span<const std::string_view> pieces = answer_->pieces();
    for (;;) {
        while (piece_ < pieces.size() && offset_ == pieces[piece_].size()) {
            ++piece_;
            offset_ = 0;
        }
        if (piece_ == pieces.size()) return progress::done;
        constexpr std::size_t most = 8;  // a few at a time: the system's limit is far higher
        iovec vectors[most];
        std::size_t count = 0;
        for (std::size_t i = piece_; i < pieces.size() && count < most; ++i) {
            const std::string_view rest = pieces[i].substr(i == piece_ ? offset_ : 0);
            if (!rest.empty()) vectors[count++] = {const_cast<char*>(rest.data()), rest.size()};
        }
        msghdr message{};
        message.msg_iov = vectors;
        message.msg_iovlen = count;
        const ssize_t n = ::sendmsg(fd_.get(), &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            handed_ += static_cast<std::size_t>(n);
            for (auto left = static_cast<std::size_t>(n); left > 0;) {
                const std::size_t taken = std::min(left, pieces[piece_].size() - offset_);
                offset_ += taken;
                left -= taken;
                if (offset_ == pieces[piece_].size()) {
                    ++piece_;
                    offset_ = 0;
                }
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return progress::blocked;
        failed_ = true;
        return progress::failed;
    }
}

std::size_t client_socket::unacknowledged() const {
    int queued = 0;
    if (!fd_ || ::ioctl(fd_.get(), SIOCOUTQ, &queued) != 0 || queued < 0) return 0;
    return static_cast<std::size_t>(queued);
}

namespace {

// Past this much input dropped, a client is sending far more than a request: not read on.
constexpr std::size_t most_dropped = 1u << 20;

}  // namespace

client_socket::input client_socket::drain() {
    if (input_ended_) return input::ended;
    char sink[16384];
    for (;;) {
        if (dropped_ >= most_dropped) return input::too_much;
        const ssize_t n = ::recv(fd_.get(), sink, sizeof sink, MSG_DONTWAIT);
        if (n > 0) {
            dropped_ += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return input::open;
        input_ended_ = true;  // the client's end, or an error
        return input::ended;
    }
}

bool client_socket::finish(bool more_announced) {
    if (!fd_) return false;
    if (failed_) {
        const linger reset{1, 0};
        ::setsockopt(fd_.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        return false;
    }
    ::shutdown(fd_.get(), SHUT_WR);
    // Input still unread at close would reset the connection: drop what is there now.
    const input state = drain();
    if (state == input::ended) return false;  // nothing more can come
    if (state == input::too_much) return true;  // the rest is dropped elsewhere
    // Nothing waiting: a client that sent no more than its request, whose answer has all
    // reached it, is done; one that sent more, or announced more than was read, may send
    // more still, and one still receiving may send its next request meanwhile.
    return dropped_ > 0 || more_announced || unacknowledged() > 0;
}

}  // namespace osb
