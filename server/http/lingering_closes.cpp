#include "server/http/lingering_closes.h"

#include <sys/epoll.h>
#include <sys/socket.h>

#include <cerrno>
#include <vector>

namespace osb {

void lingering_closes::add(unique_fd fd, std::string key) {
    if (!fd) return;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.fd = fd.get();
    if (held_.size() >= most_ || ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd.get(), &event) != 0) {
        if (closed_) closed_(key);
        return;  // closed at once, as `fd` goes
        return;
    }
    const int at = fd.get();
    held_.emplace(at, held{std::move(fd), std::move(key), clock::now() + time_, 0});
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
    std::vector<int> due;
    for (const auto& [fd, entry] : held_) {
        if (now >= entry.deadline) due.push_back(fd);
    }
    for (int fd : due) close(fd);
}

bool lingering_closes::close_oldest(const std::string* key) {
    auto oldest = held_.end();
    for (auto it = held_.begin(); it != held_.end(); ++it) {
        if (key && it->second.key != *key) continue;
        if (oldest == held_.end() || it->second.deadline < oldest->second.deadline) oldest = it;
    }
    if (oldest == held_.end()) return false;
    close(oldest->first);
    return true;
}

void lingering_closes::clear() {
    while (!held_.empty()) close(held_.begin()->first);
}

void lingering_closes::close(int fd) {
    auto it = held_.find(fd);
    if (it == held_.end()) return;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
    if (closed_) closed_(it->second.key);  // before the close, which the client may see
    held_.erase(it);                       // closes it
}

}  // namespace osb
