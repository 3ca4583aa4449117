#include "server/http/connection_loop.h"

#include <malloc.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <unordered_set>

#include "foundation/log.h"
#include "server/http/client_address.h"
#include "server/http/connection_places.h"
#include "server/http/descriptor_budget.h"
#include "server/http/event_tag.h"
#include "server/http/listen_socket.h"
#include "server/http/request_head.h"

namespace osb {

using clock_type = std::chrono::steady_clock;

namespace {

void wake(int eventfd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(eventfd, &one, sizeof one);
}

// Watches the descriptor for `events`, its events naming the connection `serial`; false when
// it cannot be.
bool watch(int epoll, int fd, std::uint64_t serial, std::uint32_t events, int op) {
    epoll_event event{};
    event.events = events;
    event.data.u64 = event_tag(fd, serial);
    return ::epoll_ctl(epoll, op, fd, &event) == 0;
}

}  // namespace

struct connection_loop::arriving {
    explicit arriving(std::size_t max_head_size) : request(max_head_size) {}

    unique_fd fd;
    std::string address;
    std::string key;  // its connections are counted under this
    std::uint64_t serial = 0;
    bool known = false;  // its client was known when it came: never a stranger's to take
    IncomingRequest request;
    clock_type::time_point accepted;
    clock_type::time_point deadline;
    std::optional<transfer_pace> body_pace;  // once the head announced a body
    clock_type::time_point progressed;       // when body bytes last came
    clock_type::time_point heard;            // when any bytes last came (or it was accepted)
    int reads = 0;                           // how many times bytes came: 1 or 0 is idle
    bool token = false;                      // its request carries the token, its hold over
    bool has_room = false;                   // its body's length is counted in body_bytes_
    std::size_t room = 0;                    // that length
    bool watched = true;                     // in the epoll set
    bool paused = false;                     // not read for now: too many body bytes arriving
    clock_type::time_point paused_since;
    bool held = false;  // its head came; waiting for its client's hold to end
    clock_type::time_point held_since;
    bool let_go = false;             // its hold is over: not asked again
    bool waits_for_answers = false;  // arrived, waiting for answers to go out
};

// A newcomer taken off the listening queue, until it has a place (or waiting for one).
struct connection_loop::newcomer {
    unique_fd fd;
    sockaddr_storage address{};
    std::string key;
    bool known = false;
    clock_type::time_point since;
    std::uint64_t serial = 0;  // names it in its events, and once placed among those arriving
    std::uint64_t order = 0;   // among those waiting, in the order they came
    // What of its request has come while it waits.
    places::waiter::sent what = places::waiter::sent::nothing;
    bool watched = false;         // in the epoll set while it waits
    bool watching_input = false;  // for more of its head, not only for its client's end
};

// A connection whose request has been served: its answer on its way out.
struct connection_loop::finished {
    std::unique_ptr<client_socket> socket;
    std::uint64_t serial = 0;     // names the connection in its events
    bool known = false;           // its client was known when it came
    bool token = false;           // its request carried the token
    bool more_announced = false;  // a body announced and not read
    std::optional<transfer_pace> pace;
    bool watched = false;
    bool reading = false;  // its client's input is watched, to be dropped
};

// An arrived request on its way through a request thread. Its connection is counted until it
// is closed, also when the pool stops before taking it up.
class connection_loop::served : public request_pool::work {
  public:
    served(connection_loop& loop, unique_fd fd, std::uint64_t serial, request_client client,
           ArrivedRequest request, bool known, bool token)
        : loop_(loop),
          fd_(std::move(fd)),
          serial_(serial),
          client_(std::move(client)),
          request_(std::move(request)),
          known_(known),
          token_(token),
          body_bytes_(request_.body.bytes.capacity()) {
        loop_.served_body_bytes_ += body_bytes_;
    }
    ~served() override {
        if (fd_) loop_.release(client_.key);  // dropped unrun: closed unanswered
        loop_.served_body_bytes_ -= body_bytes_;
    }
    void run() override {
        // The answer counts in the loop's total from the moment it is made.
        answer_room::serving serving(loop_.answers_);
        std::unique_ptr<reply> answer;
        try {
            answer = loop_.on_request_(client_, request_);
        } catch (...) {
            osb::log(osb::log_level::error, "server", "A request ended with an error");
        }
        auto done = std::make_unique<finished>();
        done->known = known_;
        done->token = token_;
        done->serial = serial_;
        done->more_announced = request_.body.state == RequestBody::State::refused;
        done->socket =
            std::make_unique<client_socket>(std::move(fd_), client_.address, client_.key);
        done->socket->set_answer(std::move(answer));
        serving.made(done->socket->answer_size());
        loop_.send_back(std::move(done));
    }

  private:
    connection_loop& loop_;
    unique_fd fd_;
    std::uint64_t serial_;
    request_client client_;
    ArrivedRequest request_;
    bool known_;
    bool token_;
    std::size_t body_bytes_;
};

connection_loop::connection_loop(connection_limits limits, connection_policy policy,
                                 handler on_request)
    : limits_(limits),
      policy_(std::move(policy)),
      on_request_(std::move(on_request)),
      total_(connection_budget(limits.total,
                               limits.descriptors > 0 ? limits.descriptors : descriptor_limit())),
      known_places_(
          std::clamp(limits.known_places < 0 ? total_ / 8 : limits.known_places, 0, total_ - 1)),
      // Half the descriptors kept beside the connections, the other half left for the files
      // requests open and the loop's own.
      most_waiting_(static_cast<std::size_t>(std::max<long>(
          ((limits.descriptors > 0 ? limits.descriptors : descriptor_limit()) - total_) / 2, 8))),
      answers_(limits.most_answer_bytes),
      pool_(limits.request_threads, limits.idle_thread_time),
      quick_pool_(limits.quick_threads, limits.idle_thread_time) {}

connection_loop::~connection_loop() {
    stop();
}

bool connection_loop::start(std::vector<unique_fd> listeners) {
    if (running_ || listeners.empty()) return false;
    // On any failure the listening sockets close with `listeners`: a port left listening with
    // nobody accepting would let clients connect and wait for nothing.
    unique_fd epoll(::epoll_create1(EPOLL_CLOEXEC));
    unique_fd wake_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    unique_fd handed_back(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!epoll || !wake_fd || !handed_back) return false;
    for (const int fd : {wake_fd.get(), handed_back.get()}) {
        if (!watch(epoll.get(), fd, 0, EPOLLIN, EPOLL_CTL_ADD)) return false;
    }
    for (const unique_fd& listener : listeners) {
        if (!watch(epoll.get(), listener.get(), 0, EPOLLIN, EPOLL_CTL_ADD)) return false;
    }
    lingering_ = std::make_unique<lingering_closes>(epoll.get());
    epoll_ = std::move(epoll);
    wake_ = std::move(wake_fd);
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
              "Serving up to %d connections at once, %d of them kept for known clients "
              "(descriptor limit %ld)",
              total_, known_places_,
              limits_.descriptors > 0 ? limits_.descriptors : descriptor_limit());
    return true;
}

void connection_loop::stop() {
    if (!running_) return;
    running_ = false;
    wake(wake_.get());
    // The requests not taken up are closed unanswered; the running ones finish and hand
    // their answers back, none waiting for room any more.
    answers_.stop();
    pool_.stop();
    quick_pool_.stop();
    if (loop_thread_.joinable()) loop_thread_.join();
    flush_at_stop();
    lingering_.reset();
    listeners_.clear();
}

bool connection_loop::wait_for_request_threads(int count, std::chrono::milliseconds bound) {
    const auto until = clock_type::now() + bound;
    if (!pool_.wait_for_threads(count, bound)) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - clock_type::now());
    return quick_pool_.wait_for_threads(std::max(0, count - pool_.threads()),
                                        std::max(left, std::chrono::milliseconds(0)));
}

int connection_loop::port() const {
    return running_ && !listeners_.empty() ? bound_port(listeners_.front().get()) : 0;
}

int connection_loop::places_of(const std::string& key) const {
    auto it = per_address_.find(key);
    return it == per_address_.end() ? 0 : it->second.open;
}

bool connection_loop::has_place(int open, int known_open, bool known) const {
    // Strangers take places outside the known clients' share; known clients take theirs first,
    // then any.
    if (open >= total_) return false;
    if (known && known_open < known_places_) return true;
    return open - known_open < total_ - known_places_;
}

bool connection_loop::admit(const std::string& key, bool known) {
    std::lock_guard lock(counts_mutex_);
    held_places& count = per_address_[key];
    if (count.open >= limits_.per_address || !has_place(open_, known_open_, known)) {
        if (count.open == 0) per_address_.erase(key);
        return false;
    }
    ++count.open;
    ++open_;
    if (known && known_open_ < known_places_) {
        ++count.known;
        ++known_open_;
    }
    return true;
}

void connection_loop::release(const std::string& key) {
    {
        std::lock_guard lock(counts_mutex_);
        auto it = per_address_.find(key);
        if (it != per_address_.end()) {
            // The client's places are alike: one in the known share is given back first.
            if (it->second.known > 0) {
                --it->second.known;
                --known_open_;
            }
            if (--it->second.open <= 0) per_address_.erase(it);
        }
        --open_;
    }
    // Newcomers wait for a place: wake the loop.
    if (waiting_for_room_.exchange(false)) wake(handed_back_.get());
}

void connection_loop::run() {
    epoll_event events[64];
    for (;;) {
        // Sweep for expired requests and answers and ended holds at least every 250 ms.
        const int n = ::epoll_wait(epoll_.get(), events, 64, 250);
        if (n < 0 && errno != EINTR) {
            osb::log(osb::log_level::error, "server", "The connection loop failed");
            break;
        }
        bool stop_now = false;
        for (int i = 0; i < n; ++i) {
            // Each event names its connection: one left over for a connection closed
            // meanwhile finds none, even where a newer connection took its descriptor.
            const int fd = event_fd(events[i].data.u64);
            const std::uint64_t serial = event_serial(events[i].data.u64);
            if (serial == 0) {
                if (fd == wake_.get()) {
                    stop_now = true;
                } else if (fd == handed_back_.get()) {
                    take_finished();
                } else if (!accept_paused_) {
                    accept_from(fd);
                }
            } else if (lingering_->holds(fd, serial)) {
                if (auto key = lingering_->readable(fd)) release(*key);
            } else if (auto out = sending_.find(fd);
                       out != sending_.end() && names(serial, out->second->serial)) {
                writable(fd);
            } else if (auto w = waiting_.find(fd);
                       w != waiting_.end() && names(serial, w->second->serial)) {
                waiting_event(fd, events[i].events);
            } else if (auto it = arriving_.find(fd);
                       it != arriving_.end() && names(serial, it->second->serial)) {
                // A held request is watched only for its client's reset: it leaves the wait.
                if (!it->second->held) {
                    read_from(fd);
                } else if ((events[i].events & (EPOLLERR | EPOLLHUP)) != 0) {
                    drop(fd);
                }
            }
        }
        if (stop_now) break;
        read_put_off();
        close_expired();
        for (const std::string& key : lingering_->sweep()) release(key);
        resume_reading();
        admit_waiting();
        if (accept_paused_ && clock_type::now() >= resume_accepting_) resume_accepting();
        trim_memory();
    }
    // Stopping: connections still sending their requests, or held back, are closed, and so
    // are the newcomers still waiting for a place.
    while (!arriving_.empty()) drop(arriving_.begin()->first);
    waiting_.clear();
}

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
    if (answers_.bytes() > (16u << 20)) trim_wanted_ = true;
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
    answers_.gone(socket.answer_size());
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
        answers_.gone(socket.answer_size());
        release(socket.key());
        item.reset();
    }
    if (lingering_)
        for (const std::string& key : lingering_->clear()) release(key);
}

void connection_loop::pause_accepting() {
    osb::log(osb::log_level::error, "server", "Out of file descriptors");
    accept_paused_ = true;
    resume_accepting_ = clock_type::now() + std::chrono::milliseconds(200);
    for (const unique_fd& listener : listeners_)
        (void)watch(epoll_.get(), listener.get(), 0, 0, EPOLL_CTL_MOD);
}

void connection_loop::resume_accepting() {
    accept_paused_ = false;
    for (const unique_fd& listener : listeners_)
        (void)watch(epoll_.get(), listener.get(), 0, EPOLLIN, EPOLL_CTL_MOD);
}

void connection_loop::accept_from(int listener) {
    // A bounded batch: under a flood of connections the loop still reads the ones it holds
    // (the listener stays readable and is taken up again at once). Every newcomer is decided
    // now: none is left in the listening queue, where a known client would wait behind
    // strangers.
    for (int batch = 0; batch < 64; ++batch) {
        auto item = std::make_unique<newcomer>();
        socklen_t length = sizeof item->address;
        item->fd = unique_fd(::accept4(listener, reinterpret_cast<sockaddr*>(&item->address),
                                       &length, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!item->fd) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // Out of descriptors: stop listening for a moment rather than spin.
            if (errno == EMFILE || errno == ENFILE) pause_accepting();
            return;  // EAGAIN: all taken
        }
        item->serial = next_serial_ = next_connection_serial(next_serial_);
        item->key = client_key(item->address);
        item->known = policy_.known && policy_.known(item->key);
        item->since = clock_type::now();
        decide(std::move(item));
    }
}

void connection_loop::decide(std::unique_ptr<newcomer> item) {
    // Strangers wait behind those already waiting; a known client goes ahead of them.
    if (!waiting_.empty()) admit_waiting();
    if (item->known || waiting_.empty()) (void)try_place(item);
    // Not placed and not closed: it waits for a place.
    if (item) wait_for_place(std::move(item));
}

connection_loop::room connection_loop::try_place(std::unique_ptr<newcomer>& item) {
    const room found = make_room(item->key, item->known);
    if (found == room::made) {
        if (!admit(item->key, item->known)) return room::none;
        begin_arriving(std::move(item));
        return room::made;
    }
    if (found == room::own_places_served) {
        if (refusals_.pass(item->key))
            refusal_lines_.log(
                osb::log_level::warning, "server",
                "Too many connections: closed one from " + address_text(item->address));
        item.reset();  // closed at once
    }
    return found;
}

places::waiter::sent connection_loop::what_has_come(int fd) {
    // Looked at, not taken: it is read once placed.
    peek_buffer_.resize(limits_.max_head_size);
    const ssize_t n = ::recv(fd, peek_buffer_.data(), peek_buffer_.size(), MSG_PEEK | MSG_DONTWAIT);
    if (n <= 0) return places::waiter::sent::nothing;
    const std::string_view bytes(peek_buffer_.data(), static_cast<std::size_t>(n));
    return findHeadEnd(bytes) != std::string_view::npos ? places::waiter::sent::whole_head
                                                        : places::waiter::sent::part;
}

int connection_loop::waiting_victim_for(const newcomer& item) {
    const auto now = clock_type::now();
    // The places and waiters each client holds.
    std::unordered_map<std::string_view, int> held;
    {
        std::lock_guard lock(counts_mutex_);
        for (const auto& [fd, w] : waiting_) held.try_emplace(w->key, places_of(w->key));
        held.try_emplace(item.key, places_of(item.key));
    }
    for (const auto& [fd, w] : waiting_) ++held[w->key];
    const places::arrival coming{item.known, held[item.key], item.what};
    std::vector<places::waiter> waiters;
    for (;;) {
        waiters.clear();
        waiters.reserve(waiting_.size());
        for (const auto& [fd, w] : waiting_)
            waiters.push_back({fd, w->known, held[w->key], w->what,
                               now - w->since >= limits_.head_grace, w->order});
        const int victim = places::waiting_victim(coming, waiters);
        if (victim < 0) return -1;
        // More of it may have come than was seen: then it is asked again with what has.
        newcomer& chosen = *waiting_.at(victim);
        const places::waiter::sent what = what_has_come(victim);
        if (what == chosen.what) return victim;
        chosen.what = what;
    }
}

void connection_loop::wait_for_place(std::unique_ptr<newcomer> item) {
    item->what = what_has_come(item->fd.get());
    if (waiting_.size() >= most_waiting_) {
        // The room is full: a waiter gives way (connection_places.h), or the newcomer is closed,
        // unless it comes from an address holding no place and a placed connection making no
        // progress gives way to it.
        const int victim = waiting_victim_for(*item);
        if (victim < 0) {
            if (!item->known && std::none_of(waiting_.begin(), waiting_.end(), [&](const auto& w) {
                    return w.second->key == item->key;
                })) {
                bool holds_none = false;
                {
                    std::lock_guard lock(counts_mutex_);
                    holds_none = places_of(item->key) == 0;
                }
                if (holds_none && try_place(item) == room::made) return;
            }
            if (!item) return;
            if (refusals_.pass(item->key))
                eviction_lines_.log(
                    osb::log_level::warning, "server",
                    "The server is full: closed a connection from " + address_text(item->address));
            return;  // closed as it goes
        }
        const newcomer& gone = *waiting_.at(victim);
        if (refusals_.pass(gone.key))
            eviction_lines_.log(osb::log_level::warning, "server",
                                "The server is full: closed a waiting connection from " +
                                    address_text(gone.address));
        waiting_.erase(victim);
    }
    // Watched for what comes until its head is whole, and for its client's end.
    const bool whole = item->what == places::waiter::sent::whole_head;
    item->watching_input = !whole;
    if (!watch(epoll_.get(), item->fd.get(), item->serial,
               (whole ? 0u : EPOLLIN) | EPOLLRDHUP | EPOLLET, EPOLL_CTL_ADD))
        return;
    item->watched = true;
    item->order = next_waiting_++;
    const int fd = item->fd.get();
    waiting_[fd] = std::move(item);
    // A place freed by a request thread wakes the loop for them.
    waiting_for_room_ = true;
}

void connection_loop::waiting_event(int fd, std::uint32_t events) {
    newcomer& w = *waiting_.at(fd);
    // Reset, or ended before sending anything: its client has gone, it waits no more.
    if ((events & (EPOLLERR | EPOLLHUP)) != 0) {
        waiting_.erase(fd);
        return;
    }
    w.what = what_has_come(fd);
    // One that sent its request and then ended its side still waits for its answer.
    if ((events & EPOLLRDHUP) != 0 && w.what == places::waiter::sent::nothing) {
        waiting_.erase(fd);
        return;
    }
    // Once its head is whole, only its client's end is watched for.
    if (w.watching_input && w.what == places::waiter::sent::whole_head) {
        w.watching_input = false;
        (void)watch(epoll_.get(), fd, w.serial, EPOLLRDHUP | EPOLLET, EPOLL_CTL_MOD);
    }
}

void connection_loop::admit_waiting() {
    const auto now = clock_type::now();
    // Those that waited as long as a head may take are closed.
    std::erase_if(waiting_, [&](const auto& entry) {
        return now - entry.second->since >= limits_.head_time;
    });
    // Those of clients at their own bound wait for their own to finish; the rest go on.
    std::unordered_set<int> own_bound;
    while (waiting_.size() > own_bound.size()) {
        // The first in line (connection_places.h).
        newcomer* next = nullptr;
        int next_places = 0;
        {
            std::lock_guard lock(counts_mutex_);
            for (const auto& [fd, w] : waiting_) {
                if (own_bound.count(fd)) continue;
                const int held = places_of(w->key);
                if (next && !places::placed_before(
                                {fd, w->known, 0, w->what, false, w->order}, held,
                                {next->fd.get(), next->known, 0, next->what, false, next->order},
                                next_places))
                    continue;
                next = w.get();
                next_places = held;
            }
        }
        auto it = waiting_.find(next->fd.get());
        std::unique_ptr<newcomer> item = std::move(it->second);
        waiting_.erase(it);
        const room found = try_place(item);
        if (!item) continue;  // placed, or refused
        const int fd = item->fd.get();
        waiting_[fd] = std::move(item);
        // No place for the first in line: none for those after it either, for now.
        if (found == room::none) break;
        own_bound.insert(fd);
    }
    if (!waiting_.empty()) waiting_for_room_ = true;
}

void connection_loop::begin_arriving(std::unique_ptr<newcomer> item) {
    auto incoming = std::make_unique<arriving>(limits_.max_head_size);
    incoming->fd = std::move(item->fd);
    incoming->address = address_text(item->address);
    incoming->key = std::move(item->key);
    incoming->known = item->known;
    incoming->serial = item->serial;
    incoming->accepted = clock_type::now();
    incoming->deadline = item->since + limits_.head_time;
    incoming->heard = incoming->accepted;
    if (!watch(epoll_.get(), incoming->fd.get(), incoming->serial, EPOLLIN | EPOLLRDHUP,
               item->watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD)) {
        release(incoming->key);
        return;
    }
    const int incoming_fd = incoming->fd.get();
    by_age_[incoming->serial] = incoming_fd;
    ++arriving_per_key_[incoming->key];
    arriving_[incoming_fd] = std::move(incoming);
}

bool connection_loop::stalled(const arriving& incoming, clock_type::time_point now) const {
    // Silent for a while, whatever it is waiting for.
    if (now - incoming.heard >= limits_.evictable_silence) return true;
    const IncomingRequest& request = incoming.request;
    // A head still coming in past its grace: bytes trickling in are no progress.
    if (!request.headArrived()) return now - incoming.accepted >= limits_.head_grace;
    // A body behind its pace, grace or not.
    if (incoming.body_pace && !incoming.held && !incoming.waits_for_answers && !request.whole() &&
        now - incoming.progressed < limits_.evictable_silence) {
        transfer_pace pace = *incoming.body_pace;
        pace.moved(request.peek().body.bytes.size(), now);
        return pace.below_floor(now, limits_.evictable_silence);
    }
    return false;
}

bool connection_loop::read_before_letting_go(int fd) {
    arriving& incoming = *arriving_.at(fd);
    // One held back or waiting for answers has come as far as it goes for now.
    if (incoming.held || incoming.waits_for_answers || incoming.paused) return false;
    IncomingRequest& request = incoming.request;
    const bool head_before = request.headArrived();
    char buffer[16384];
    // Only what the loop would take of it now: its head, or the body it was let send.
    while (!request.whole() && (!request.headArrived() || (incoming.let_go && incoming.has_room))) {
        const ssize_t n =
            ::recv(fd, buffer, std::min(sizeof buffer, request.wanted()), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        incoming.heard = clock_type::now();
        if (!request.add(std::string_view(buffer, static_cast<std::size_t>(n))) &&
            request.headArrived())
            incoming.progressed = incoming.heard;
    }
    if (!request.whole() && (head_before || !request.headArrived())) return false;
    // The loop goes on with it once the decision at hand is carried out.
    read_later_.push_back(incoming.serial);
    return true;
}

void connection_loop::read_put_off() {
    std::vector<std::uint64_t> serials;
    serials.swap(read_later_);
    for (const std::uint64_t serial : serials) {
        auto at = by_age_.find(serial);
        if (at != by_age_.end() && !arriving_.at(at->second)->held) read_from(at->second);
    }
}

std::vector<places::sending> connection_loop::sending_views(const std::string& key,
                                                            const std::unordered_set<int>& spared,
                                                            bool own_only) {
    const auto now = clock_type::now();
    std::vector<places::sending> views;
    std::lock_guard lock(counts_mutex_);
    for (const auto& [fd, incoming] : arriving_) {
        const bool own = incoming->key == key;
        if ((own_only && !own) || spared.count(fd)) continue;
        views.push_back({fd, own, incoming->known || incoming->token, places_of(incoming->key),
                         stalled(*incoming, now), incoming->reads <= 1, incoming->heard,
                         incoming->serial});
    }
    if (own_only)
        std::sort(views.begin(), views.end(),
                  [](const places::sending& a, const places::sending& b) { return a.age < b.age; });
    return views;
}

connection_loop::room connection_loop::make_room(const std::string& key, bool known) {
    const places::client_bounds bounds{limits_.per_address, limits_.arriving_per_address};
    // Connections whose requests went on with what they had sent: not let go.
    std::unordered_set<int> spared;
    for (;;) {
        places::client_counts mine;
        bool free_place = false;
        {
            std::lock_guard lock(counts_mutex_);
            mine.places = places_of(key);
            free_place = has_place(open_, known_open_, known);
        }
        auto found = arriving_per_key_.find(key);
        mine.arriving = found == arriving_per_key_.end() ? 0 : found->second;
        places::bound_decision bound = places::at_own_bound(mine, bounds, {});
        if (bound.what != places::at_bound::under) {
            mine.lingering = lingering_->count_of(key);
            bound = places::at_own_bound(mine, bounds, sending_views(key, spared, true));
        }
        int victim = -1;
        switch (bound.what) {
            case places::at_bound::close_lingering:
                if (auto closed = lingering_->close_oldest(&key)) release(*closed);
                continue;
            case places::at_bound::wait:
                return room::own_bound;
            case places::at_bound::refuse:
                return room::own_places_served;
            case places::at_bound::let_go:
                victim = bound.id;
                break;
            case places::at_bound::under:
                if (free_place) return room::made;
                // A connection already answered whose client still sends gives its place
                // first: a stranger's (a known client may take any).
                if (auto closed = lingering_->close_oldest(nullptr, !known)) {
                    release(*closed);
                    continue;
                }
                // A known client takes a stranger's place as one holding none would.
                victim = places::placed_victim(known ? 0 : mine.places,
                                               sending_views(key, spared, false));
                if (victim < 0) return room::none;
                break;
        }
        // What it has sent already may make its request go on: then it is not let go.
        if (read_before_letting_go(victim)) {
            spared.insert(victim);
            continue;
        }
        const arriving& incoming = *arriving_.at(victim);
        if (refusals_.pass(incoming.key))
            eviction_lines_.log(osb::log_level::warning, "server",
                                std::string(bound.what == places::at_bound::let_go
                                                ? "Too many connections from one client: "
                                                  "let go of the oldest one"
                                                : "The server is full: let go of one") +
                                    " still sending from " + incoming.address);
        drop(victim);
    }
}

bool connection_loop::make_body_room(int reader) {
    // The body that has stalled the longest gives way; one still coming is never let go.
    const auto now = clock_type::now();
    arriving* victim = nullptr;
    for (auto& [fd, incoming] : arriving_) {
        // Neither one that has arrived (held back, or waiting for answers to go) nor one
        // paused, which is out of the epoll set.
        if (fd == reader || !incoming->has_room || incoming->room == 0 || !incoming->watched)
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
    // always come whole: bodies already coming never wait for one another.
    const auto length = static_cast<std::size_t>(std::max(0LL, incoming.request.announced()));
    while (body_bytes_ > 0 && body_bytes_ + length > limits_.most_body_bytes) {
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
        if (watch(epoll_.get(), fd, incoming.serial, EPOLLIN | EPOLLRDHUP, EPOLL_CTL_ADD)) {
            incoming.watched = true;
        } else {
            drop(fd);
        }
    }
}

void connection_loop::read_from(int fd) {
    arriving& incoming = *arriving_.at(fd);
    if (incoming.paused || incoming.held) return;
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
            if (!incoming.held) incoming.held_since = now;
            incoming.held = true;
            const auto last = incoming.held_since + limits_.longest_hold;
            if (now >= last) {
                if (refusals_.pass(incoming.key))
                    hold_lines_.log(osb::log_level::warning, "server",
                                    "Held back after wrong tokens: closed a connection from " +
                                        incoming.address);
                drop(fd);
                return false;
            }
            incoming.deadline = std::min(until, last);
            return false;
        }
    }
    incoming.let_go = true;
    incoming.held = false;
    IncomingRequest& request = incoming.request;
    const ArrivedRequest& head = request.peek();
    admitted_request admitted;
    if (head.parsed && policy_.admitted) admitted = policy_.admitted(incoming.key, *head.parsed);
    incoming.token = admitted.token;
    request.allowBody(admitted.most_body);  // nothing when it had no body to wait for
    // The body, if any, is held to its pace from now on.
    if (!request.whole() && request.announced() > 0) {
        incoming.body_pace.emplace(limits_.body_pace, now);
        incoming.deadline = clock_type::time_point::max();
    }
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
    int held = 0;
    clock_type::time_point oldest = now;
    for (const auto& [fd, incoming] : arriving_) {
        if (!incoming->held) continue;
        ++held;
        oldest = std::min(oldest, incoming->held_since);
    }
    return places::newest_first(held, now - oldest, limits_.few_held, limits_.newest_first_after);
}

void connection_loop::give_due_turns(clock_type::time_point now) {
    // In the order the requests came, not that of their descriptors: when one turn comes for
    // several, the first to have come takes it; under congestion, the last to have come.
    std::vector<std::pair<clock_type::time_point, std::uint64_t>> due;
    for (const auto& [fd, incoming] : arriving_) {
        if (incoming->held && now >= incoming->deadline)
            due.emplace_back(incoming->held_since, incoming->serial);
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
    if (incoming.watched) {
        ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
        incoming.watched = false;
    }
    const ArrivedRequest& request = incoming.request.peek();
    const auto now = clock_type::now();
    const bool quick = policy_.quick && policy_.quick(request);
    if (!quick && answers_.bytes() >= limits_.most_answer_bytes) {
        // Answers already take their most: it waits for some to go out.
        incoming.waits_for_answers = true;
        incoming.deadline = now + std::chrono::milliseconds(100);
        return;
    }
    hand_over(fd, quick);
}

std::unique_ptr<connection_loop::arriving> connection_loop::leave_arriving(int fd) {
    auto it = arriving_.find(fd);
    if (it == arriving_.end()) return nullptr;
    std::unique_ptr<arriving> incoming = std::move(it->second);
    arriving_.erase(it);
    if (incoming->watched) ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
    by_age_.erase(incoming->serial);
    if (--arriving_per_key_[incoming->key] <= 0) arriving_per_key_.erase(incoming->key);
    body_bytes_ -= std::min(body_bytes_, incoming->room);
    return incoming;
}

void connection_loop::hand_over(int fd, bool quick) {
    std::unique_ptr<arriving> incoming = leave_arriving(fd);
    ArrivedRequest request = incoming->request.take();
    request_client client{std::move(incoming->address), std::move(incoming->key)};
    // Refused once stopping: the work is dropped, which closes the connection.
    auto work = std::make_unique<served>(*this, std::move(incoming->fd), incoming->serial,
                                         std::move(client), std::move(request), incoming->known,
                                         incoming->token);
    (void)(quick ? quick_pool_ : pool_).submit(std::move(work));
}

void connection_loop::drop(int fd) {
    std::unique_ptr<arriving> incoming = leave_arriving(fd);
    if (!incoming) return;
    release(incoming->key);
    // closed as it goes
}

void connection_loop::close_expired() {
    const auto now = clock_type::now();
    std::vector<int> due;
    std::vector<int> slow;
    bool answers_wanted = false;  // requests wait for answers to go out
    for (const auto& [fd, incoming] : arriving_) {
        answers_wanted = answers_wanted || incoming->waits_for_answers;
        if (incoming->paused) continue;
        // A body still coming keeps its pace; one that has arrived (whole, or as far as its
        // client sent it before ending) waits for its hold or for answers to go.
        const bool arrived_already = incoming->held || incoming->waits_for_answers;
        if (incoming->body_pace && !arrived_already && !incoming->request.whole()) {
            incoming->body_pace->moved(incoming->request.peek().body.bytes.size(), now);
            if (incoming->body_pace->behind(now)) slow.push_back(fd);
        } else if (now >= incoming->deadline) {
            due.push_back(fd);
        }
    }
    for (int fd : slow) {
        // Its body fell behind its pace: closed unanswered, nothing of it done.
        const arriving& incoming = *arriving_.at(fd);
        if (refusals_.pass(incoming.key))
            slow_lines_.log(
                osb::log_level::warning, "server",
                "A request body came too slowly: closed unanswered from " + incoming.address);
        drop(fd);
    }
    give_due_turns(now);
    for (int fd : due) {
        auto it = arriving_.find(fd);
        if (it == arriving_.end()) continue;
        const arriving& incoming = *it->second;
        if (incoming.held) {
            continue;  // its turn is given above
        } else if (incoming.waits_for_answers) {
            arrived(fd);  // a turn to look at the answers again
        } else {
            drop(fd);  // no whole head in its time
        }
    }
    // Answers going out are held to their pace, looked at a few times a second.
    if (now < next_pace_look_) return;
    next_pace_look_ = now + std::chrono::milliseconds(100);
    std::vector<int> late;
    for (const auto& [fd, done] : sending_) {
        const client_socket& socket = *done->socket;
        const std::size_t handed = socket.handed();
        done->pace->moved(handed - std::min(handed, socket.unacknowledged()), now);
        if (done->pace->behind(now)) late.push_back(fd);
    }
    for (int fd : late) {
        // The client took too long to read its answer: given up, the connection reset.
        sending_.at(fd)->socket->abandon();
        end_sending(fd);
    }
    // The answers held are full while others wait to be made: the one stalled longest gives
    // way (connection_places.h).
    if (answers_.bytes() < limits_.most_answer_bytes ||
        (!answers_wanted && answers_.waiting() == 0))
        return;
    std::vector<places::answer> out;
    out.reserve(sending_.size());
    for (const auto& [fd, done] : sending_) out.push_back({fd, done->pace->progressed()});
    const int stalled = places::answer_to_let_go(out, now, limits_.stalled_answer);
    if (stalled < 0) return;
    client_socket& socket = *sending_.at(stalled)->socket;
    if (refusals_.pass(socket.key()))
        slow_lines_.log(
            osb::log_level::warning, "server",
            "The answers held are full: let go of a stalled one to " + socket.address());
    socket.abandon();
    end_sending(stalled);
}

void connection_loop::trim_memory() {
    // After bodies or answers took much memory, what they freed is handed back to the system
    // once they are gone, so the server returns to its resting size: also the bodies the
    // request threads were given (and copied), which they free once done with them.
    static constexpr std::size_t low = 1u << 20;
    if (!trim_wanted_ || body_bytes_ + answers_.bytes() + served_body_bytes_.load() > low) {
        trim_after_.reset();
        return;
    }
    const auto now = clock_type::now();
    if (!trim_after_) {
        trim_after_ = now + std::chrono::seconds(2);
        return;
    }
    if (now < *trim_after_) return;
    trim_wanted_ = false;
    trim_after_.reset();
    (void)::malloc_trim(0);
}

}  // namespace osb
