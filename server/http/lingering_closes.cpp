#include "server/http/lingering_closes.h"

#include <linux/sockios.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace osb {

void lingering_closes::add(unique_fd fd, std::string key, std::optional<in_flight> answer,
                           bool known) {
    if (!fd) return;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.fd = fd.get();
    if (held_.size() >= most_ || ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd.get(), &event) != 0) {
        if (closed_) closed_(key);
        return;  // closed at once, as `fd` goes
    }
    const int at = fd.get();
    held_.emplace(at, held{std::move(fd), std::move(key), clock::now() + time_, 0,
                           std::move(answer), known});
}

void lingering_closes::readable(int fd) {
    auto it = held_.find(fd);
    if (it == held_.end()) return;
    char sink[16384];
    for (;;) {
        const ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (n > 0) {
            it->second.dropped += static_cast<std::size_t>(n);
            if (it->second.dropped < most_bytes_) continue;
            break;  // enough: closed now
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // more may come
        break;  // the client's end, or an error
    }
    close(fd);
}

void lingering_closes::sweep(clock::time_point now) {
    // Answers in flight are looked at a few times a second, not at every turn of the loop.
    const bool look = now >= next_look_;
    if (look) next_look_ = now + std::chrono::milliseconds(100);
    std::vector<int> due;
    std::vector<int> behind;
    for (auto& [fd, entry] : held_) {
        if (entry.answer) {
            if (!look) continue;
            int queued = 0;
            if (::ioctl(fd, SIOCOUTQ, &queued) != 0 || queued <= 0) {
                // All of it has reached the client: from now on it only lingers.
                entry.answer.reset();
                entry.deadline = now + time_;
                continue;
            }
            const std::size_t waiting = static_cast<std::size_t>(queued);
            in_flight& answer = *entry.answer;
            answer.pace.moved(answer.handed - std::min(answer.handed, waiting), now);
            if (answer.pace.behind(now)) behind.push_back(fd);
            continue;
        }
        if (now >= entry.deadline) due.push_back(fd);
    }
    for (int fd : due) close(fd);
    // The client took too long to read its answer: given up, the connection reset.
    for (int fd : behind) close(fd, true);
}

bool lingering_closes::close_oldest(const std::string* key, bool strangers_only) {
    // Those whose answer has all reached the client first, the oldest of them.
    auto oldest = held_.end();
    for (auto it = held_.begin(); it != held_.end(); ++it) {
        if (key ? it->second.key != *key : strangers_only && it->second.known) continue;
        if (oldest == held_.end()) {
            oldest = it;
            continue;
        }
        const bool flying = it->second.answer.has_value();
        const bool oldest_flying = oldest->second.answer.has_value();
        if (flying != oldest_flying ? oldest_flying
                                    : it->second.deadline < oldest->second.deadline)
            oldest = it;
    }
    if (oldest == held_.end()) return false;
    close(oldest->first);
    return true;
}

void lingering_closes::clear() {
    while (!held_.empty()) close(held_.begin()->first);
}

void lingering_closes::close(int fd, bool reset) {
    auto it = held_.find(fd);
    if (it == held_.end()) return;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
    if (reset) {
        const linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    if (closed_) closed_(it->second.key);  // before the close, which the client may see
    held_.erase(it);                       // closes it
}

}  // namespace osb
