#include "server/http/lingering_closes.h"

#include <linux/sockios.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "server/http/event_tag.h"

namespace osb {

std::optional<std::string> lingering_closes::add(unique_fd fd, std::string key,
                                                 std::optional<in_flight> answer, bool known,
                                                 std::uint64_t serial) {
    if (!fd) return key;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.u64 = event_tag(fd.get(), serial);
    if (held_.size() >= most_ || ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd.get(), &event) != 0)
        return key;  // closed at once, as `fd` goes
    const int at = fd.get();
    held_.emplace(at, held{std::move(fd), std::move(key), clock::now() + time_, 0,
                           std::move(answer), known, serial});
    return std::nullopt;
}

bool lingering_closes::holds(int fd, std::optional<std::uint64_t> serial) const {
    auto it = held_.find(fd);
    return it != held_.end() && (!serial || names(*serial, it->second.serial));
}

int lingering_closes::count_of(const std::string& key) const {
    return static_cast<int>(std::count_if(held_.begin(), held_.end(),
                                          [&](const auto& e) { return e.second.key == key; }));
}

std::optional<std::string> lingering_closes::readable(int fd) {
    auto it = held_.find(fd);
    if (it == held_.end()) return std::nullopt;
    char sink[16384];
    for (;;) {
        const ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (n > 0) {
            it->second.dropped += static_cast<std::size_t>(n);
            if (it->second.dropped < most_bytes_) continue;
            break;  // enough: closed now
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return std::nullopt;  // more may come
        break;                    // the client's end, or an error
    }
    return close(fd);
}

std::vector<std::string> lingering_closes::sweep(clock::time_point now) {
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
    std::vector<std::string> closed;
    for (int fd : due) closed.push_back(close(fd));
    // The client took too long to read its answer: given up, the connection reset.
    for (int fd : behind) closed.push_back(close(fd, true));
    return closed;
}

std::optional<std::string> lingering_closes::close_oldest(const std::string* key,
                                                          bool strangers_only) {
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
        if (flying != oldest_flying ? oldest_flying : it->second.deadline < oldest->second.deadline)
            oldest = it;
    }
    if (oldest == held_.end()) return std::nullopt;
    return close(oldest->first);
}

std::vector<std::string> lingering_closes::clear() {
    std::vector<std::string> closed;
    while (!held_.empty()) closed.push_back(close(held_.begin()->first));
    return closed;
}

std::string lingering_closes::close(int fd, bool reset) {
    auto it = held_.find(fd);
    if (it == held_.end()) return {};
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
    if (reset) {
        const linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    // The loop thread gives its place back on its next step, before it takes up any newcomer.
    std::string key = std::move(it->second.key);
    held_.erase(it);  // closes it
    return key;
}

}  // namespace osb
