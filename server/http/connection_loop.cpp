#include "server/http/connection_loop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "foundation/log.h"
#include "server/http/client_address.h"
#include "server/http/descriptor_budget.h"
#include "server/http/listen_socket.h"

namespace osb {

using clock_type = std::chrono::steady_clock;

struct connection_loop::arriving {
    arriving(std::size_t max_head_size, IncomingRequest::BodyLimit body_limit)
        : request(max_head_size, std::move(body_limit)) {}

    unique_fd fd;
    std::string address;
    std::string key;  // its connections are counted under this
    std::uint64_t serial = 0;
    IncomingRequest request;
    clock_type::time_point deadline;
    bool watched = true;  // in the epoll set
    bool held = false;    // arrived, waiting for its client's hold to end
    clock_type::time_point held_since;
};

// An arrived request on its way through a request thread. Its connection is counted until it
// is closed, also when the pool stops before taking it up.
class connection_loop::served : public request_pool::work {
  public:
    served(connection_loop& loop, std::unique_ptr<client_socket> client, ArrivedRequest request)
        : loop_(loop), client_(std::move(client)), request_(std::move(request)) {}
    ~served() override {
        loop_.release(client_->key());  // before the close, which the client may see
    }
    void run() override {
        try {
            loop_.on_request_(*client_, request_);
        } catch (...) {
            osb::log(osb::log_level::error, "server", "A request ended with an error");
        }
        // A client that may still be sending is left to the loop for a short while.
        if (client_->finish(request_.body.state == RequestBody::State::refused))
            loop_.linger(client_->take_fd());
    }

  private:
    connection_loop& loop_;
    std::unique_ptr<client_socket> client_;
    ArrivedRequest request_;
};

connection_loop::connection_loop(connection_limits limits, connection_policy policy,
                                 handler on_request)
    : limits_(limits),
      policy_(std::move(policy)),
      on_request_(std::move(on_request)),
      total_(connection_budget(limits.total,
                               limits.descriptors > 0 ? limits.descriptors : descriptor_limit())),
      pool_(limits.request_threads, limits.idle_thread_time) {}

connection_loop::~connection_loop() {
    stop();
}

bool connection_loop::start(std::vector<unique_fd> listeners) {
    if (running_ || listeners.empty()) return false;
    // On any failure the listening sockets close with `listeners`: a port left listening with
    // nobody accepting would let clients connect and wait for nothing.
    unique_fd epoll(::epoll_create1(EPOLL_CLOEXEC));
    unique_fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    unique_fd handed_back(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!epoll || !wake || !handed_back) return false;
    for (const unique_fd& listener : listeners) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = listener.get();
        if (::epoll_ctl(epoll.get(), EPOLL_CTL_ADD, listener.get(), &event) != 0) return false;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wake.get();
    if (::epoll_ctl(epoll.get(), EPOLL_CTL_ADD, wake.get(), &event) != 0) return false;
    event.data.fd = handed_back.get();
    if (::epoll_ctl(epoll.get(), EPOLL_CTL_ADD, handed_back.get(), &event) != 0) return false;
    lingering_ = std::make_unique<lingering_closes>(epoll.get());
    epoll_ = std::move(epoll);
    wake_ = std::move(wake);
    handed_back_ = std::move(handed_back);
    listeners_ = std::move(listeners);
    try {
        loop_thread_ = std::thread([this] { run(); });
    } catch (...) {
        listeners_.clear();
        return false;
    }
    running_ = true;
    osb::logf(osb::log_level::info, "server",
              "Serving up to %d connections at once (descriptor limit %ld)", total_,
              limits_.descriptors > 0 ? limits_.descriptors : descriptor_limit());
    return true;
}

void connection_loop::stop() {
    if (!running_) return;
    running_ = false;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_.get(), &one, sizeof one);
    // The requests not taken up are closed unanswered; the running ones see the stop.
    pool_.stop();
    if (loop_thread_.joinable()) loop_thread_.join();
    {
        std::lock_guard lock(handed_back_mutex_);
        handed_back_fds_.clear();  // handed back after the loop ended: closed now
    }
    lingering_.reset();
    listeners_.clear();
}

int connection_loop::port() const {
    return running_ && !listeners_.empty() ? bound_port(listeners_.front().get()) : 0;
}

bool connection_loop::admit(const std::string& key) {
    std::lock_guard lock(counts_mutex_);
    int& count = per_address_[key];
    if (count >= limits_.per_address || open_ >= total_) {
        if (count == 0) per_address_.erase(key);
        return false;
    }
    ++count;
    ++open_;
    return true;
}

void connection_loop::release(const std::string& key) {
    {
        std::lock_guard lock(counts_mutex_);
        auto it = per_address_.find(key);
        if (it != per_address_.end() && --it->second <= 0) per_address_.erase(it);
        --open_;
    }
    // The loop waits for a place to accept again: wake it.
    if (waiting_for_room_.exchange(false)) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(handed_back_.get(), &one, sizeof one);
    }
}

bool connection_loop::full_of_served() {
    std::lock_guard lock(counts_mutex_);
    return open_ >= total_ && by_age_.empty();
}

void connection_loop::run() {
    epoll_event events[64];
    for (;;) {
        // Sweep for expired requests and ended holds at least every 250 ms.
        const int n = ::epoll_wait(epoll_.get(), events, 64, 250);
        if (n < 0 && errno != EINTR) {
            osb::log(osb::log_level::error, "server", "The connection loop failed");
            break;
        }
        bool stop_now = false;
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            const bool listener =
                std::any_of(listeners_.begin(), listeners_.end(),
                            [fd](const unique_fd& l) { return l.get() == fd; });
            if (fd == wake_.get()) {
                stop_now = true;
            } else if (fd == handed_back_.get()) {
                take_lingering();
            } else if (lingering_->holds(fd)) {
                lingering_->readable(fd);
            } else if (listener) {
                if (!accept_paused_) accept_from(fd);
            } else if (arriving_.count(fd)) {
                read_from(fd);  // an event of a connection dropped meanwhile finds none
            }
        }
        if (stop_now) break;
        close_expired();
        lingering_->sweep();
        if (accept_paused_ && (clock_type::now() >= resume_accepting_ ||
                               (paused_for_room_ && !full_of_served()))) {
            accept_paused_ = false;
            paused_for_room_ = false;
            for (const unique_fd& listener : listeners_) {
                epoll_event event{};
                event.events = EPOLLIN;
                event.data.fd = listener.get();
                ::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, listener.get(), &event);
            }
        }
    }
    // Stopping: connections still sending their requests, or held back, are closed.
    while (!arriving_.empty()) drop(arriving_.begin()->first);
    take_lingering();
    lingering_->clear();
}

void connection_loop::linger(unique_fd fd) {
    {
        std::lock_guard lock(handed_back_mutex_);
        handed_back_fds_.push_back(std::move(fd));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(handed_back_.get(), &one, sizeof one);
}

void connection_loop::take_lingering() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(handed_back_.get(), &count, sizeof count);
    std::vector<unique_fd> fds;
    {
        std::lock_guard lock(handed_back_mutex_);
        fds.swap(handed_back_fds_);
    }
    for (unique_fd& fd : fds) lingering_->add(std::move(fd));
}

void connection_loop::pause_accepting(bool for_room) {
    if (!for_room) osb::log(osb::log_level::error, "server", "Out of file descriptors");
    accept_paused_ = true;
    paused_for_room_ = for_room;
    resume_accepting_ = clock_type::now() + std::chrono::milliseconds(for_room ? 250 : 200);
    if (for_room) {
        waiting_for_room_ = true;
        if (!full_of_served()) waiting_for_room_ = false;  // a place came free meanwhile
    }
    for (const unique_fd& listener : listeners_) {
        epoll_event event{};
        event.data.fd = listener.get();
        ::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, listener.get(), &event);
    }
}

void connection_loop::accept_from(int listener) {
    // A bounded batch: under a flood of connections the loop still reads the ones it holds
    // (the listener stays readable and is taken up again at once).
    for (int batch = 0; batch < 64; ++batch) {
        // Every place taken by a request being served: newcomers wait in the listening queue
        // until one is answered, rather than being closed.
        if (full_of_served()) {
            pause_accepting(true);
            return;
        }
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        unique_fd fd(::accept4(listener, reinterpret_cast<sockaddr*>(&address), &length,
                               SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // Out of descriptors: stop listening for a moment rather than spin.
            if (errno == EMFILE || errno == ENFILE) pause_accepting(false);
            return;  // EAGAIN: all taken
        }
        std::string key = client_key(address);
        const auto now = clock_type::now();
        if (!make_room(key) || !admit(key)) {
            if (refusals_.pass(key))
                osb::log(osb::log_level::warning, "server",
                         "Too many connections: closed one from " + address_text(address));
            continue;  // closed at once
        }
        auto incoming = std::make_unique<arriving>(limits_.max_head_size, policy_.body_limit);
        incoming->fd = std::move(fd);
        incoming->address = address_text(address);
        incoming->key = std::move(key);
        incoming->serial = next_serial_++;
        incoming->deadline = now + limits_.head_time;
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.fd = incoming->fd.get();
        if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, incoming->fd.get(), &event) != 0) {
            release(incoming->key);
            continue;
        }
        const int incoming_fd = incoming->fd.get();
        by_age_[incoming->serial] = incoming_fd;
        ++arriving_per_key_[incoming->key];
        arriving_[incoming_fd] = std::move(incoming);
    }
}

bool connection_loop::make_room(const std::string& key) {
    const int arriving_bound = std::min(limits_.arriving_per_address, limits_.per_address);
    for (;;) {
        int mine = 0;
        int open = 0;
        {
            std::lock_guard lock(counts_mutex_);
            auto it = per_address_.find(key);
            if (it != per_address_.end()) mine = it->second;
            open = open_;
        }
        auto found = arriving_per_key_.find(key);
        const int mine_arriving = found == arriving_per_key_.end() ? 0 : found->second;
        const bool own_bound = mine >= limits_.per_address || mine_arriving >= arriving_bound;
        if (!own_bound && open < total_) return true;
        // The oldest connection still sending (the client's own when it is at its bound).
        int oldest = -1;
        for (const auto& [serial, fd] : by_age_) {
            if (!own_bound || arriving_.at(fd)->key == key) {
                oldest = fd;
                break;
            }
        }
        if (oldest < 0) return false;  // every place is taken by a request being served
        // What it has sent already may make its request whole: then it is served, not let go.
        read_from(oldest);
        auto still = arriving_.find(oldest);
        if (still == arriving_.end()) continue;
        if (refusals_.pass(still->second->key))
            osb::log(osb::log_level::warning, "server",
                     std::string(own_bound ? "Too many connections from one client"
                                           : "The server is full") +
                         ": let go of the oldest one still sending from " +
                         still->second->address);
        drop(oldest);
    }
}

void connection_loop::read_from(int fd) {
    arriving& incoming = *arriving_.at(fd);
    IncomingRequest& request = incoming.request;
    char buffer[16384];
    bool closed = false;
    while (!request.whole()) {
        const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, request.wanted()),
                                 MSG_DONTWAIT);
        if (n > 0) {
            if (request.add(std::string_view(buffer, static_cast<std::size_t>(n)))) {
                // The head is here: the body, if any, has a time that follows its length.
                incoming.deadline =
                    clock_type::now() + transfer_time(request.announced(), limits_.transfer);
                if (request.wantsContinue()) {
                    static constexpr std::string_view go_on = "HTTP/1.1 100 Continue\r\n\r\n";
                    [[maybe_unused]] const ssize_t sent =
                        ::send(fd, go_on.data(), go_on.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                }
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    if (request.whole() || (closed && request.headArrived())) {
        arrived(fd);
    } else if (closed) {
        drop(fd);  // gone before its head was whole: nothing to answer
    }
}

void connection_loop::arrived(int fd) {
    arriving& incoming = *arriving_.at(fd);
    if (incoming.watched) {
        ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
        incoming.watched = false;
    }
    if (policy_.held_until) {
        const auto until = policy_.held_until(incoming.key);
        const auto now = clock_type::now();
        if (until > now) {
            // Waits here, costing no thread, until its client's hold ends; a hold longer than
            // the longest wait closes it unanswered at the end of that wait.
            if (!incoming.held) incoming.held_since = now;
            incoming.held = true;
            const auto last = incoming.held_since + limits_.longest_hold;
            if (now >= last) {
                if (refusals_.pass(incoming.key))
                    osb::log(osb::log_level::warning, "server",
                             "Held back after wrong tokens: closed a connection from " +
                                 incoming.address);
                drop(fd);
                return;
            }
            incoming.deadline = std::min(until, last);
            return;
        }
    }
    hand_over(fd);
}

void connection_loop::hand_over(int fd) {
    auto it = arriving_.find(fd);
    std::unique_ptr<arriving> incoming = std::move(it->second);
    arriving_.erase(it);
    by_age_.erase(incoming->serial);
    if (--arriving_per_key_[incoming->key] <= 0) arriving_per_key_.erase(incoming->key);
    ArrivedRequest request = incoming->request.take();
    std::string after = std::move(request.after);
    auto client = std::make_unique<client_socket>(std::move(incoming->fd),
                                                  std::move(incoming->address),
                                                  std::move(incoming->key), std::move(after),
                                                  wake_.get());
    // Refused once stopping: the work is dropped, which closes the connection.
    (void)pool_.submit(std::make_unique<served>(*this, std::move(client), std::move(request)));
}

void connection_loop::drop(int fd) {
    auto it = arriving_.find(fd);
    if (it == arriving_.end()) return;
    arriving& incoming = *it->second;
    if (incoming.watched) ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
    by_age_.erase(incoming.serial);
    if (--arriving_per_key_[incoming.key] <= 0) arriving_per_key_.erase(incoming.key);
    release(incoming.key);
    arriving_.erase(it);  // closes it
}

void connection_loop::close_expired() {
    const auto now = clock_type::now();
    std::vector<int> due;
    for (const auto& [fd, incoming] : arriving_) {
        if (now >= incoming->deadline) due.push_back(fd);
    }
    for (int fd : due) {
        const arriving& incoming = *arriving_.at(fd);
        if (incoming.held || incoming.request.headArrived()) {
            arrived(fd);  // a hold that ended, or a body that stopped coming: served as it is
        } else {
            drop(fd);  // no whole head in its time
        }
    }
}

}  // namespace osb
