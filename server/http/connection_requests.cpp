// The connection loop's requests arriving: reading their heads and bodies within the bodies'
// total, holding them back for their turns, and handing those that have come to the request
// threads.
#include "server/http/connection_loop.h"
#include "server/http/connection_loop_parts.h"
#include "server/http/serving_request.h"

namespace osb {

// An arrived request on its way through a request thread. Its connection is counted until it
// is closed, also when the pool stops before taking it up.
class connection_loop::served : public request_pool::work {
  public:
    served(connection_loop& loop, unique_fd fd, std::uint64_t serial, request_client client,
           ArrivedRequest request, bool known, bool token, bool in_line)
        : loop_(loop),
          fd_(std::move(fd)),
          serial_(serial),
          client_(std::move(client)),
          request_(std::move(request)),
          known_(known),
          token_(token),
          in_line_(in_line),
          body_bytes_(request_.body.bytes.capacity()) {
        loop_.served_body_bytes_ += body_bytes_;
    }
    ~served() override {
        if (fd_) loop_.release(client_.key);  // dropped unrun: closed unanswered
        loop_.served_body_bytes_ -= body_bytes_;
        // Its turn among those handed over ends with it, however it ended (an answer handed
        // back, an error, or dropped unrun); nothing more once run() gave it back.
        if (in_line_) loop_.line_turn_over(serial_);
    }
    void run() override {
        // A request of the line counts there from its hand-over, and its answer from the
        // moment it is made (the handler tells its size, serving_request.h). The client of a
        // request that waited in line may have gone meanwhile: then its work is not done (nor,
        // where the handler hands it on to wait again, there).
        serving_request serving(in_line_ ? &loop_.line_ : nullptr, serial_,
                                in_line_ ? fd_.get() : -1);
        std::unique_ptr<reply> answer;
        if (!serving.client_gone()) {
            try {
                answer = loop_.on_request_(client_, request_);
            } catch (...) {
                osb::log(osb::log_level::error, "server", "A request ended with an error");
            }
        }
        loop_.send_back(finish(std::move(answer)));
    }
    // No request thread could be had: the client is told the server is busy, at once.
    void refused() override {
        static constexpr std::string_view busy =
            "HTTP/1.1 503 Service Unavailable\r\n"
            "Content-Length: 0\r\nConnection: close\r\n\r\n";
        loop_.send_back(finish(std::make_unique<text_reply>(std::string(busy))));
    }

  private:
    // Its connection with the answer, to be handed back to the loop; the answer counts as held
    // for its client from here.
    std::unique_ptr<finished> finish(std::unique_ptr<reply> answer) {
        auto done = std::make_unique<finished>();
        done->known = known_;
        done->token = token_;
        done->serial = serial_;
        done->more_announced = request_.body.state == RequestBody::State::refused;
        done->socket =
            std::make_unique<client_socket>(std::move(fd_), client_.address, client_.key);
        done->socket->set_answer(std::move(answer));
        // Held for its client from now until it has gone; a request of the line gives its turn
        // back with it.
        if (in_line_) {
            loop_.line_.done_with(serial_, done->socket->answer_size());
        } else {
            loop_.line_.answer_held(client_.key, done->socket->answer_size());
        }
        return done;
    }

    connection_loop& loop_;
    unique_fd fd_;
    std::uint64_t serial_;
    request_client client_;
    ArrivedRequest request_;
    bool known_;
    bool token_;
    bool in_line_;
    std::size_t body_bytes_;
};

bool connection_loop::make_body_room(int reader) {
    // The body that has stalled the longest gives way; one still coming is never let go.
    const auto now = clock_type::now();
    arriving* victim = nullptr;
    for (auto& [fd, incoming] : arriving_) {
        // Neither one that has arrived (held back, or waiting in line) nor one paused, which is
        // out of the epoll set.
        if (fd == reader || !incoming->has_room || incoming->room == 0 || !incoming->watched ||
            incoming->held || incoming->waits_for_answers)
            continue;
        if (now - incoming->progressed < limits_.stalled_body) continue;
        if (!victim || incoming->progressed < victim->progressed) victim = incoming.get();
    }
    if (!victim) return false;
    if (refusals_.pass(victim->key))
        body_lines_.log(
            osb::log_level::warning, "server",
            "Too many request bodies arriving: let go of a stalled one from " + victim->address);
    drop(victim->fd.get());
    return true;
}

bool connection_loop::take_body_room(arriving& incoming) {
    // The whole announced length is counted from the start, so that a body taken in can
    // always come whole: bodies already coming never wait for one another. The bodies of the
    // client's own requests waiting in line count too (those of other clients' do not: a
    // client whose requests wait keeps no other's body out); while they alone fill the total,
    // its body waits for them to be served, letting no other's body go.
    const auto length = static_cast<std::size_t>(std::max(0LL, incoming.request.announced()));
    const std::size_t own = line_bodies_of(incoming.key);
    if (own > 0 && own + length > limits_.most_body_bytes) return false;
    while (body_bytes_ > 0 && body_bytes_ + own + length > limits_.most_body_bytes) {
        if (!make_body_room(incoming.fd.get())) return false;
    }
    body_bytes_ += length;
    incoming.room = length;
    incoming.has_room = true;
    incoming.progressed = clock_type::now();
    if (body_bytes_ > (16u << 20)) trim_wanted_ = true;
    return true;
}

void connection_loop::pause_reading(int fd) {
    arriving& incoming = *arriving_.at(fd);
    if (incoming.paused) return;
    index_deadline(incoming, false);
    incoming.paused = true;
    incoming.paused_since = clock_type::now();
    // Out of the epoll set, which would still report its client's end again and again.
    if (incoming.watched) ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
    incoming.watched = false;
    paused_readers_.push_back(fd);
}

void connection_loop::resume_reading() {
    // Those of clients with the fewest connections still sending first, then in the order they
    // paused, as long as there is room for their bodies: a client that stalls many bodies
    // keeps no other client's body waiting behind them.
    const auto now = clock_type::now();
    std::erase_if(paused_readers_, [this](int fd) {
        auto it = arriving_.find(fd);
        return it == arriving_.end() || !it->second->paused;
    });
    while (!paused_readers_.empty()) {
        auto next = paused_readers_.begin();
        int fewest = -1;
        for (auto it = paused_readers_.begin(); it != paused_readers_.end(); ++it) {
            const int count = arriving_per_key_[arriving_.at(*it)->key];
            if (fewest < 0 || count < fewest) {
                fewest = count;
                next = it;
            }
        }
        const int fd = *next;
        arriving& incoming = *arriving_.at(fd);
        if (!take_body_room(incoming)) return;
        paused_readers_.erase(next);
        incoming.paused = false;
        // Its time did not run while paused.
        if (incoming.body_pace) incoming.body_pace->held_for(now - incoming.paused_since);
        if (incoming.deadline != clock_type::time_point::max())
            incoming.deadline += now - incoming.paused_since;
        index_deadline(incoming, true);
        index_progress(incoming);
        if (watch(epoll_.get(), fd, incoming.serial, EPOLLIN | EPOLLRDHUP, EPOLL_CTL_ADD)) {
            incoming.watched = true;
        } else {
            drop(fd);
        }
    }
}

void connection_loop::read_from(int fd) {
    arriving& incoming = *arriving_.at(fd);
    if (incoming.paused || incoming.held || incoming.waits_for_answers) return;
    IncomingRequest& request = incoming.request;
    char buffer[16384];
    bool closed = false;  // the client's end, or an error
    bool heard = false;
    for (;;) {
        // Its head has come: it waits its turn before anything of its body is taken.
        if (request.headArrived() && !incoming.let_go && !pass_hold(fd)) return;
        if (request.whole()) break;
        if (request.headArrived() && !incoming.has_room && !take_body_room(incoming)) {
            // No room for its body among those arriving: it waits, unread, for some to go.
            pause_reading(fd);
            return;
        }
        const ssize_t n =
            ::recv(fd, buffer, std::min(sizeof buffer, request.wanted()), MSG_DONTWAIT);
        if (n > 0) {
            incoming.heard = clock_type::now();
            if (!heard) ++incoming.reads;
            heard = true;
            if (!request.add(std::string_view(buffer, static_cast<std::size_t>(n))) &&
                request.headArrived()) {
                incoming.progressed = clock_type::now();
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    if (request.whole()) {
        arrived(fd);
    } else if (closed) {
        // Gone before its head was whole, or ended or reset before its body was: nothing of
        // it is done, so an edit cut short is never half made.
        drop(fd);
    } else if (heard) {
        index_progress(incoming);
    }
}

bool connection_loop::pass_hold(int fd) {
    arriving& incoming = *arriving_.at(fd);
    const auto now = clock_type::now();
    if (policy_.held_until && !incoming.let_go) {
        // Requests already waiting whose turn has come go before this one.
        // Under congestion the newest asks first.
        if (!incoming.held && !newest_first(now)) give_due_turns(now);
        const auto until = policy_.held_until(incoming.key, incoming.request.peek());
        if (until > now) {
            // Waits here, unread and costing no thread, until its client's hold ends; a hold
            // longer than the longest wait closes it unanswered at the end of that wait. Only
            // its client's reset is watched for meanwhile.
            if (!watch_for(incoming, 0)) {
                drop(fd);
                return false;
            }
            set_held(incoming, true, now);
            const auto last = incoming.held_since + limits_.longest_hold;
            if (now >= last) {
                if (refusals_.pass(incoming.key))
                    hold_lines_.log(osb::log_level::warning, "server",
                                    "Held back after wrong tokens: closed a connection from " +
                                        incoming.address);
                drop(fd);
                return false;
            }
            set_deadline(incoming, std::min(until, last));
            index_progress(incoming);
            return false;
        }
    }
    incoming.let_go = true;
    set_held(incoming, false, now);
    IncomingRequest& request = incoming.request;
    const ArrivedRequest& head = request.peek();
    admitted_request admitted;
    if (head.parsed && policy_.admitted) admitted = policy_.admitted(incoming.key, *head.parsed);
    incoming.token = admitted.token;
    if (admitted.token) now_known(incoming.key);
    request.allowBody(admitted.most_body);  // nothing when it had no body to wait for
    // The body, if any, is held to its pace from now on.
    if (!request.whole() && request.announced() > 0) {
        incoming.body_pace.emplace(limits_.body_pace, now);
        set_deadline(incoming, clock_type::time_point::max());
    }
    index_progress(incoming);
    if (request.wantsContinue()) {
        static constexpr std::string_view go_on = "HTTP/1.1 100 Continue\r\n\r\n";
        [[maybe_unused]] const ssize_t sent =
            ::send(fd, go_on.data(), go_on.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    if (!request.whole() && !watch_for(incoming, EPOLLIN | EPOLLRDHUP)) {
        drop(fd);
        return false;
    }
    return true;
}

bool connection_loop::newest_first(clock_type::time_point now) const {
    if (held_.empty()) return false;
    return places::newest_first(static_cast<int>(held_.size()), now - held_.begin()->first,
                                limits_.few_held, limits_.newest_first_after);
}

void connection_loop::give_due_turns(clock_type::time_point now) {
    // In the order the requests came, not that of their descriptors: when one turn comes for
    // several, the first to have come takes it; under congestion, the last to have come.
    std::vector<std::pair<clock_type::time_point, std::uint64_t>> due;
    for (const auto& [deadline, serial] : deadlines_) {
        if (deadline > now) break;
        const arriving& incoming = *arriving_.at(by_age_.at(serial));
        if (incoming.held) due.emplace_back(incoming.held_since, serial);
    }
    std::sort(due.begin(), due.end());
    if (newest_first(now)) std::reverse(due.begin(), due.end());
    for (const auto& [since, serial] : due) {
        auto at = by_age_.find(serial);
        if (at == by_age_.end()) continue;  // closed meanwhile
        const int fd = at->second;
        const arriving& incoming = *arriving_.at(fd);
        if (!incoming.held) continue;
        // A client that has gone takes no turn.
        if (client_gone(fd, incoming)) {
            drop(fd);
        } else if (pass_hold(fd)) {
            read_from(fd);  // its hold has ended: on with its body
        }
    }
}

bool connection_loop::client_gone(int fd, const arriving& incoming) const {
    pollfd p{fd, POLLRDHUP, 0};
    if (::poll(&p, 1, 0) != 1) return false;
    if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return true;
    if ((p.revents & POLLRDHUP) == 0) return false;
    // It has ended its sending: gone when the body it announced cannot all come any more.
    const long long owed = incoming.request.bodyOwed();
    if (owed == 0) return false;
    int waiting = 0;
    return ::ioctl(fd, FIONREAD, &waiting) != 0 || waiting < owed;
}

bool connection_loop::watch_for(arriving& incoming, std::uint32_t events) {
    if (!watch(epoll_.get(), incoming.fd.get(), incoming.serial, events,
               incoming.watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD))
        return false;
    incoming.watched = true;
    return true;
}

void connection_loop::arrived(int fd) {
    arriving& incoming = *arriving_.at(fd);
    if (incoming.waits_for_answers) return;
    const ArrivedRequest& request = incoming.request.peek();
    const std::optional<answer_kind> kind =
        policy_.line_kind ? policy_.line_kind(request, incoming.token) : answer_kind::large;
    if (!kind) {
        if (incoming.watched) {
            ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
            incoming.watched = false;
        }
        hand_over(fd, true);
        return;
    }
    // It waits in line, costing no thread, until serve_in_line() hands it over; only its
    // client's reset is watched for meanwhile (an end of sending is no reset: a client that
    // half-closes after its request still reads its answer).
    if (!watch_for(incoming, 0)) {
        drop(fd);
        return;
    }
    incoming.waits_for_answers = true;
    line_.enqueue(incoming.serial, incoming.key, *kind);
    // No longer sending: its client's next connections are not held to it, and its body, all
    // come, counts among the bodies in line (take_body_room).
    if (--arriving_per_key_[incoming.key] <= 0) arriving_per_key_.erase(incoming.key);
    body_bytes_ -= std::min(body_bytes_, incoming.room);
    line_body_bytes_ += incoming.room;
    line_body_of_[incoming.key] += incoming.room;
    set_deadline(incoming, clock_type::time_point::max());
    index_progress(incoming);
}

void connection_loop::line_turn_over(std::uint64_t serial) noexcept {
    line_.done_with(serial, 0);  // nothing once its answer gave the turn back
    wake(handed_back_.get());
}

std::size_t connection_loop::line_bodies_of(const std::string& key) const {
    auto it = line_body_of_.find(key);
    return it == line_body_of_.end() ? 0 : it->second;
}

void connection_loop::serve_in_line() {
    while (const std::optional<std::uint64_t> next = line_.next()) {
        // Every request waiting in line is one of those arrived.
        const int fd = by_age_.at(*next);
        // A client that has gone is not served: its work is dropped.
        if (client_gone(fd, *arriving_.at(fd))) {
            drop(fd);
        } else {
            hand_over(fd, false);
        }
    }
}

std::unique_ptr<connection_loop::arriving> connection_loop::leave_arriving(int fd) {
    auto it = arriving_.find(fd);
    if (it == arriving_.end()) return nullptr;
    std::unique_ptr<arriving> incoming = std::move(it->second);
    arriving_.erase(it);
    if (incoming->watched) ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
    by_age_.erase(incoming->serial);
    index_deadline(*incoming, false);
    set_held(*incoming, false, clock_type::now());
    sending_index_.remove(fd);
    // Its place in line, if any, is left by the caller: handed over or removed.
    if (incoming->waits_for_answers) {
        line_body_bytes_ -= std::min(line_body_bytes_, incoming->room);
        auto own = line_body_of_.find(incoming->key);
        if (own != line_body_of_.end()) {
            own->second -= std::min(own->second, incoming->room);
            if (own->second == 0) line_body_of_.erase(own);
        }
    } else {
        if (--arriving_per_key_[incoming->key] <= 0) arriving_per_key_.erase(incoming->key);
        body_bytes_ -= std::min(body_bytes_, incoming->room);
    }
    return incoming;
}

void connection_loop::hand_over(int fd, bool quick) {
    std::unique_ptr<arriving> incoming = leave_arriving(fd);
    ArrivedRequest request = incoming->request.take();
    const std::uint64_t serial = incoming->serial;
    request_client client{std::move(incoming->address), std::move(incoming->key)};
    // Refused once stopping: the work is dropped, which closes the connection.
    auto work = std::make_unique<served>(*this, std::move(incoming->fd), incoming->serial,
                                         std::move(client), std::move(request), incoming->known,
                                         incoming->token, !quick);
    if (quick) {
        (void)quick_pool_.submit(std::move(work));
    } else {
        // Handed over until the request thread is done with it (line_turn_over); before the
        // submission, as a refused one gives its turn back at once.
        line_.hand_over(serial);
        (void)pool_.submit(std::move(work));
    }
}

void connection_loop::drop(int fd) {
    std::unique_ptr<arriving> incoming = leave_arriving(fd);
    if (!incoming) return;
    if (incoming->waits_for_answers) (void)line_.remove(incoming->serial);
    release(incoming->key);
    // closed as it goes
}

}  // namespace osb
