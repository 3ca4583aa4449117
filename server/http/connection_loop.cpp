// The connection loop's own: its start and stop, the places it counts, its run and its
// sweeps. Newcomers and places are in connection_newcomers.cpp, requests arriving (their
// bodies, holds and turns) in connection_requests.cpp, answers going out in
// connection_answers.cpp.
#include "server/http/connection_loop.h"

#include <malloc.h>
#include <sys/eventfd.h>

#include <climits>

#include "server/http/connection_loop_parts.h"
#include "server/http/descriptor_budget.h"
#include "server/http/listen_socket.h"

namespace osb {

namespace {

// The request threads of the line beyond `request_threads` that only small answers take, so
// that a thumbnail, a listing or metadata always finds a thread beside large answers in the
// making (data_line.h). Its pool's bound is fixed here, at start.
constexpr int kept_for_small_answers = 1;

}  // namespace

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
      // A known client's waiters never give way: those whose requests have not come whole, as
      // many as its places and a quarter of the room at most; with its whole requests, half
      // the room at most.
      most_known_waiting_(static_cast<int>(std::clamp<std::size_t>(
          most_waiting_ / 4, 1, static_cast<std::size_t>(std::max(limits.per_address, 1))))),
      most_known_whole_waiting_(
          std::max(static_cast<int>(std::min<std::size_t>(most_waiting_ / 2, INT_MAX)),
                   most_known_waiting_)),
      // Out of the other half, a few more newcomers decided again soon.
      most_put_off_(std::clamp<std::size_t>(most_waiting_ / 8, 2, 64)),
      // Past the longest a stranger holds a place before its turn is over and it comes again;
      // a few times as many clients as places and waiters.
      turns_(2 * limits.turn_after,
             std::max<std::size_t>(4096, 4 * (static_cast<std::size_t>(total_) + most_waiting_))),
      line_(data_line_limits{limits.request_threads, limits.most_answer_bytes,
                             limits.small_holding, kept_for_small_answers}),
      pool_(limits.request_threads + kept_for_small_answers, limits.idle_thread_time),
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
    // their answers back.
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

int connection_loop::places_held(const std::string& key) const {
    std::lock_guard lock(counts_mutex_);
    return places_of(key);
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
    places_changed_.push_back(key);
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
            places_changed_.push_back(key);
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
            } else if (auto p = put_off_.find(fd);
                       p != put_off_.end() && names(serial, p->second->serial)) {
                put_off_event(fd, events[i].events);
            } else if (auto it = arriving_.find(fd);
                       it != arriving_.end() && names(serial, it->second->serial)) {
                // A request held or waiting in line is watched only for its client's reset: it
                // leaves the wait.
                if (!it->second->held && !it->second->waits_for_answers) {
                    read_from(fd);
                } else if ((events[i].events & (EPOLLERR | EPOLLHUP)) != 0) {
                    drop(fd);
                }
            }
        }
        if (stop_now) break;
        read_put_off();
        close_expired();
        serve_in_line();
        for (const std::string& key : lingering_->sweep()) release(key);
        resume_reading();
        admit_waiting();
        decide_put_off();
        if (accept_paused_ && clock_type::now() >= resume_accepting_) resume_accepting();
        trim_memory();
    }
    // Stopping: connections still sending their requests, or held back, are closed, and so
    // are the newcomers still waiting for a place.
    while (!arriving_.empty()) drop(arriving_.begin()->first);
    while (!waiting_.empty()) (void)leave_waiting(waiting_.begin()->first);
    put_off_.clear();
}

void connection_loop::close_expired() {
    const auto now = clock_type::now();
    // Those whose time is over, in the order of their deadlines; those held back take their
    // turns below.
    std::vector<std::uint64_t> due;
    for (const auto& [deadline, serial] : deadlines_) {
        if (deadline > now) break;
        if (!arriving_.at(by_age_.at(serial))->held) due.push_back(serial);
    }
    // A body still coming keeps its pace, looked at a few times a second; one that has arrived
    // (whole, or as far as its client sent it before ending) waits for its hold or in line.
    const bool look_at_paces = now >= next_pace_look_;
    if (look_at_paces) {
        next_pace_look_ = now + std::chrono::milliseconds(100);
        std::vector<int> slow;
        for (const auto& [fd, incoming] : arriving_) {
            if (incoming->paused || !incoming->body_pace || incoming->held ||
                incoming->waits_for_answers || incoming->request.whole())
                continue;
            incoming->body_pace->moved(incoming->request.peek().body.bytes.size(), now);
            if (incoming->body_pace->behind(now)) slow.push_back(fd);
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
    }
    give_due_turns(now);
    for (const std::uint64_t serial : due) {
        auto at = by_age_.find(serial);
        if (at == by_age_.end()) continue;  // closed meanwhile
        const int fd = at->second;
        const arriving& incoming = *arriving_.at(fd);
        if (incoming.held || incoming.waits_for_answers || incoming.deadline > now) {
            continue;  // its turn is given above or in line, or its time was put off
        } else {
            drop(fd);  // no whole head in its time
        }
    }
    if (!look_at_paces) return;
    // Answers going out are held to their pace, looked at a few times a second.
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
    // Requests wait in line that the answers held keep waiting (data_line.h): the one stalled
    // longest gives way to another client's (connection_places.h). A client's own requests
    // wait for its own answers.
    const std::vector<std::string> wanting_keys = line_.waiting_for_room();
    if (wanting_keys.empty()) return;
    const std::vector<std::string_view> wanting(wanting_keys.begin(), wanting_keys.end());
    std::vector<places::answer> out;
    out.reserve(sending_.size());
    for (const auto& [fd, done] : sending_)
        out.push_back({fd, done->pace->progressed(), done->socket->key()});
    const int stalled = places::answer_to_let_go(out, wanting, now, limits_.stalled_answer);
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
    // once they are gone, so the server returns to its resting size: also the bodies waiting
    // in line and those the request threads were given (and copied), which they free once done
    // with them.
    static constexpr std::size_t low = 1u << 20;
    if (!trim_wanted_ ||
        body_bytes_ + line_body_bytes_ + line_.bytes() + served_body_bytes_.load() > low) {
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
