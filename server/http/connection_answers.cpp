// The connection loop's answers going out: taken back from the request threads, sent as their
// sockets take them, and ended (closed, or left to linger).
#include "server/http/connection_loop.h"
#include "server/http/connection_loop_parts.h"

namespace osb {

void connection_loop::send_back(std::unique_ptr<finished> done) {
    {
        std::lock_guard lock(handed_back_mutex_);
        handed_back_list_.push_back(std::move(done));
    }
    wake(handed_back_.get());
}

void connection_loop::take_finished() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(handed_back_.get(), &count, sizeof count);
    std::vector<std::unique_ptr<finished>> done;
    {
        std::lock_guard lock(handed_back_mutex_);
        done.swap(handed_back_list_);
    }
    for (auto& item : done) begin_sending(std::move(item));
}

void connection_loop::begin_sending(std::unique_ptr<finished> done) {
    client_socket& socket = *done->socket;
    if (line_.bytes() > (16u << 20)) trim_wanted_ = true;
    done->pace.emplace(done->token ? limits_.token_answer_pace : limits_.answer_pace,
                       clock_type::now());
    const int fd = socket.fd();
    if (socket.send_some() == client_socket::progress::blocked) {
        // Sent as the socket takes it; meanwhile what the client sends is read and dropped.
        if (watch(epoll_.get(), fd, done->serial, EPOLLOUT | EPOLLIN | EPOLLRDHUP, EPOLL_CTL_ADD)) {
            done->watched = true;
            done->reading = true;
            sending_[fd] = std::move(done);
            return;
        }
        socket.abandon();
    }
    sending_[fd] = std::move(done);
    end_sending(fd);
}

void connection_loop::writable(int fd) {
    finished& done = *sending_.at(fd);
    client_socket& socket = *done.socket;
    if (done.reading && socket.drain() != client_socket::input::open) {
        // Its client's end, or more than a request: its input is no longer watched.
        done.reading = false;
        (void)watch(epoll_.get(), fd, done.serial, EPOLLOUT, EPOLL_CTL_MOD);
    }
    const client_socket::progress progress = socket.send_some();
    if (progress != client_socket::progress::blocked) end_sending(fd);
}

void connection_loop::end_sending(int fd) {
    auto it = sending_.find(fd);
    std::unique_ptr<finished> done = std::move(it->second);
    sending_.erase(it);
    client_socket& socket = *done->socket;
    line_.answer_gone(socket.key(), socket.answer_size());
    if (done->watched) ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
    const std::string key = socket.key();
    if (socket.finish(done->more_announced)) {
        // Its client may still be sending, or the end of its answer is still on its way: it
        // lingers, keeping its place, held to the answer's pace until the client has it all.
        // The answer itself is let go: the socket holds what is left of it.
        std::optional<lingering_closes::in_flight> flight;
        if (socket.unacknowledged() > 0)
            flight = lingering_closes::in_flight{*done->pace, socket.handed()};
        if (lingering_->add(socket.take_fd(), key, std::move(flight), done->known, done->serial))
            release(key);  // none could be kept: closed
        return;
    }
    release(key);  // before the close, which the client may see
    done.reset();
}

void connection_loop::flush_at_stop() {
    // The loop has ended: what each connection takes at once is sent, the rest given up.
    std::vector<std::unique_ptr<finished>> done;
    {
        std::lock_guard lock(handed_back_mutex_);
        done.swap(handed_back_list_);
    }
    for (auto& [fd, item] : sending_) done.push_back(std::move(item));
    sending_.clear();
    for (auto& item : done) {
        client_socket& socket = *item->socket;
        if (socket.send_some() != client_socket::progress::done) socket.abandon();
        (void)socket.finish(item->more_announced);  // closed now whatever comes
        line_.answer_gone(socket.key(), socket.answer_size());
        release(socket.key());
        item.reset();
    }
    if (lingering_)
        for (const std::string& key : lingering_->clear()) release(key);
}

}  // namespace osb
