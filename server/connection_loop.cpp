/*
 * Runs the HTTP server's connections on epoll. A loop thread accepts connections, counts each
 * against the per-address and total bounds (admit, release) and reads heads into pending_head
 * entries until a head is whole, too large, closed or past its deadline. A finished head becomes a
 * job, queued under jobs_mutex_ and taken by serve on a request thread, which runs the handler and
 * then gives the count back. submit starts threads while waiting jobs outnumber idle ones, and a
 * thread idle for idle_thread_time parks itself in retired_ to be joined later. stop wakes the
 * loop through the eventfd, then joins the loop thread and every request thread.
 */
#include "server/connection_loop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <cerrno>

#include "foundation/log.h"
#include "server/client_address.h"
#include "server/listen_socket.h"
#include "server/request_head.h"

namespace osb {

using clock_type = std::chrono::steady_clock;

// A connection still sending its head, owned by heads_ on the loop thread. Erasing it closes the
// connection.
struct connection_loop::pending_head {
    unique_fd fd;
    std::string address;
    std::string key;  // its connections are counted under this
    std::string bytes;
    HeadEndFinder end;
    // This is set once at accept from head_time and is not extended as bytes arrive.
    clock_type::time_point deadline;
};

// A whole head, or the too-large mark, with its connection, waiting in jobs_ for a request thread.
struct connection_loop::job {
    std::unique_ptr<client_socket> client;
    std::string head;
    bool head_too_large = false;
};

connection_loop::connection_loop(connection_limits limits, handler on_request)
    : limits_(limits), on_request_(std::move(on_request)) {}

connection_loop::~connection_loop() {
    stop();
}

bool connection_loop::start(std::vector<unique_fd> listeners) {
    if (running_ || listeners.empty()) return false;
    // On any failure the listening sockets close with `listeners`: a port left listening with
    // nobody accepting would let clients connect and wait for nothing.
    unique_fd epoll(::epoll_create1(EPOLL_CLOEXEC));
    unique_fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!epoll || !wake) return false;
    // Each event carries its descriptor, which run() uses to tell the wake eventfd, a pending head
    // and a listener apart.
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
    // The members are set only after every registration has succeeded, and running_ is set only
    // once the thread exists, so a failed start leaves the loop not running.
    epoll_ = std::move(epoll);
    wake_ = std::move(wake);
    listeners_ = std::move(listeners);
    try {
        loop_thread_ = std::thread([this] { run(); });
    } catch (...) {
        listeners_.clear();
        return false;
    }
    running_ = true;
    return true;
}

// The order matters. stopping_ is set and the queue emptied first, so no request thread takes
// another job and submit refuses new ones. Then the eventfd wakes the loop thread, which is joined
// before heads_ is touched, since that map belongs to it.
void connection_loop::stop() {
    if (!running_) return;
    running_ = false;
    {
        std::lock_guard lock(jobs_mutex_);
        stopping_ = true;
        jobs_.clear();  // not taken up yet: closed unanswered
    }
    jobs_ready_.notify_all();
    const std::uint64_t one = 1;
    // Writing 1 makes the eventfd readable for epoll_wait. run() does not read it back, so it
    // stays readable.
    [[maybe_unused]] const ssize_t n = ::write(wake_.get(), &one, sizeof one);
    if (loop_thread_.joinable()) loop_thread_.join();
    // No thread starts or leaves the pool once stopping: the threads are all here.
    std::list<std::thread> workers;
    std::thread retired;
    {
        std::lock_guard lock(jobs_mutex_);
        // Swapping under the lock lets the joins below run without jobs_mutex_, which each request
        // thread must take again to return.
        workers.swap(workers_);
        retired = std::move(retired_);
    }
    for (std::thread& worker : workers) {
        if (worker.joinable()) worker.join();
    }
    if (retired.joinable()) retired.join();
    // This wakes callers of wait_for_request_threads now that workers_ is empty.
    threads_changed_.notify_all();
    heads_.clear();
    listeners_.clear();
}

int connection_loop::port() const {
    return running_ && !listeners_.empty() ? bound_port(listeners_.front().get()) : 0;
}

int connection_loop::request_threads() const {
    std::lock_guard lock(jobs_mutex_);
    return static_cast<int>(workers_.size());
}

// This gives the predicate's value at the end of the wait: true as soon as threads leaving, or
// stop, bring the count to `count` or below.
bool connection_loop::wait_for_request_threads(int count, std::chrono::milliseconds bound) {
    std::unique_lock lock(jobs_mutex_);
    return threads_changed_.wait_for(
        lock, bound, [&] { return static_cast<int>(workers_.size()) <= count; });
}

// operator[] makes a zero entry for a new key, and a refusal erases it again. Example with
// per_address 32: a key at 31 is admitted and goes to 32, and its next connection is refused.
// open_ is held to total the same way.
bool connection_loop::admit(const std::string& key) {
    std::lock_guard lock(counts_mutex_);
    int& count = per_address_[key];
    if (count >= limits_.per_address || open_ >= limits_.total) {
        if (count == 0) per_address_.erase(key);
        return false;
    }
    ++count;
    ++open_;
    return true;
}

void connection_loop::release(const std::string& key) {
    std::lock_guard lock(counts_mutex_);
    auto it = per_address_.find(key);
    // An entry goes once its count falls to zero, so per_address_ holds only clients with open
    // connections.
    if (it != per_address_.end() && --it->second <= 0) per_address_.erase(it);
    --open_;
}

void connection_loop::run() {
    epoll_event events[64];
    for (;;) {
        // Sweep for expired heads at least every 250 ms.
        const int n = ::epoll_wait(epoll_.get(), events, 64, 250);
        if (n < 0 && errno != EINTR) {
            osb::log(osb::log_level::error, "server", "The connection loop failed");
            break;
        }
        bool stop_now = false;
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == wake_.get()) {
                stop_now = true;
            } else if (heads_.count(fd)) {
                read_head(fd);
            } else {
                accept_from(fd);
            }
        }
        if (stop_now) break;
        // Expired heads are swept after every wake-up, whether it came from events or from the
        // timeout.
        close_expired();
        // The listeners get EPOLLIN back at the first wake-up at or after resume_accepting_. The
        // 250 ms timeout bounds how late that is.
        if (accept_paused_ && clock_type::now() >= resume_accepting_) {
            accept_paused_ = false;
            for (const unique_fd& listener : listeners_) {
                epoll_event event{};
                event.events = EPOLLIN;
                event.data.fd = listener.get();
                ::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, listener.get(), &event);
            }
        }
    }
    // Stopping: connections still sending their heads are closed.
    for (auto& [fd, head] : heads_) release(head->key);
    // Erasing the entries closes the connections still sending their heads, whose counts were
    // given back on the line above.
    heads_.clear();
}

void connection_loop::accept_from(int listener) {
    // Accepts in a loop until accept4 fails, so one wake-up takes every waiting connection.
    for (;;) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        unique_fd fd(::accept4(listener, reinterpret_cast<sockaddr*>(&address), &length,
                               SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd) {
            // A connection aborted before it was taken ends nothing: the next one is tried.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE) {
                // Out of descriptors: stop listening for a moment rather than spin.
                osb::log(osb::log_level::error, "server", "Out of file descriptors");
                accept_paused_ = true;
                resume_accepting_ = clock_type::now() + std::chrono::milliseconds(200);
                // Modifying with no events keeps the listeners registered but silent until run()
                // restores EPOLLIN.
                for (const unique_fd& other : listeners_) {
                    epoll_event event{};
                    event.data.fd = other.get();
                    ::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, other.get(), &event);
                }
            }
            return;  // EAGAIN: all taken
        }
        std::string key = client_key(address);
        // A refused connection closes when fd leaves scope. refusals_ decides whether this refusal
        // is logged.
        if (!admit(key)) {
            if (refusals_.pass(key))
                osb::log(osb::log_level::warning, "server",
                         "Too many connections: closed one from " + address_text(address));
            continue;  // closed at once
        }
        auto head = std::make_unique<pending_head>();
        head->fd = std::move(fd);
        head->address = address_text(address);
        head->key = std::move(key);
        // The head's whole time counts from here, however slowly its bytes come.
        head->deadline = clock_type::now() + limits_.head_time;
        epoll_event event{};
        // EPOLLRDHUP also wakes the loop when the client ends its sending, so read_head sees recv
        // give 0.
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.fd = head->fd.get();
        // On failure the count is given back and the connection closes with head.
        if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, head->fd.get(), &event) != 0) {
            release(head->key);
            continue;
        }
        // The descriptor is read before the move, since head is empty afterwards.
        const int head_fd = head->fd.get();
        heads_[head_fd] = std::move(head);
    }
}

// Reads everything available now, stopping once past max_head_size. Whatever follows the head's
// end goes to the client along with it.
void connection_loop::read_head(int fd) {
    pending_head& head = *heads_.at(fd);
    char buffer[8192];
    bool closed = false;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            head.bytes.append(buffer, static_cast<std::size_t>(n));
            // At most one buffer, 8192 bytes, is kept beyond max_head_size.
            if (head.bytes.size() > limits_.max_head_size) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // recv gives 0 at the client's end of sending, and any error other than EAGAIN counts as
        // closed too. EAGAIN means nothing more for now, and the head stays registered.
        closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    const std::size_t end = head.end.find(head.bytes);
    // Example with max_head_size 16384: a head ending at 900 is complete even with more bytes
    // after it. One ending at 17000, or not yet ended within 16500 bytes read, is too large and
    // reaches the handler as an empty head.
    const bool complete = end != std::string::npos && end <= limits_.max_head_size;
    const bool too_large = !complete && head.bytes.size() > limits_.max_head_size;
    if (!complete && !too_large) {
        if (closed) {  // gone before its head was whole: nothing to answer
            release(head.key);
            ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
            heads_.erase(fd);
        }
        return;
    }
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
    // By now the socket has left epoll, so the loop never reads it again. The job carries it to a
    // request thread.
    auto work = std::make_unique<job>();
    // A too-large head keeps none of its bytes.
    std::string rest = complete ? head.bytes.substr(end) : std::string();
    if (complete) work->head = head.bytes.substr(0, end);
    work->head_too_large = too_large;
    // The eventfd that stop() makes readable goes with the client, so its waits can end at stop().
    work->client = std::make_unique<client_socket>(std::move(head.fd), std::move(head.address),
                                                   std::move(head.key),
                                                   std::move(rest), wake_.get());
    // Erasing the emptied entry closes nothing: its descriptor, address and key have moved to the
    // client.
    heads_.erase(fd);
    submit(std::move(*work));
}

void connection_loop::close_expired() {
    const auto now = clock_type::now();
    for (auto it = heads_.begin(); it != heads_.end();) {
        if (now < it->second->deadline) {
            ++it;
            continue;
        }
        ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, it->first, nullptr);
        // The deadline counts from accept, so a client still sending slowly is cut off too.
        // Erasing the entry closes the connection.
        release(it->second->key);
        it = heads_.erase(it);
    }
}

void connection_loop::submit(job work) {
    auto owned = std::make_unique<job>(std::move(work));
    std::unique_lock lock(jobs_mutex_);
    // Once stop() has begun, the job is dropped. The lock is released first, since neither
    // destroying the job nor release() needs jobs_mutex_.
    if (stopping_) {
        const std::string key = owned->client->key();
        lock.unlock();
        owned.reset();
        release(key);
        return;
    }
    jobs_.push_back(std::move(owned));
    // Every job waiting has a thread of its own to take it up: a request never waits for
    // another one to end.
    if (static_cast<int>(jobs_.size()) > idle_workers_ &&
        static_cast<int>(workers_.size()) < limits_.total) {
        // Example: 2 idle threads and 3 queued jobs start a third thread, unless workers_ already
        // holds limits_.total threads.
        try {
            // The thread finds its place in the list under the lock held here.
            workers_.emplace_back();
            // A std::list iterator stays valid while other entries come and go, so the thread can
            // later erase its own entry. It cannot enter serve's loop before this lock is
            // released, by which time *self is set.
            const auto self = std::prev(workers_.end());
            *self = std::thread([this, self] { serve(self); });
            // The new thread counts as idle before it starts, so one job does not start a thread
            // at each submit. With 1 job and 1 idle thread, the next submit checks 2 jobs against
            // 1 idle.
            ++idle_workers_;
        } catch (...) {
            // No new thread: the job waits for a running one.
            if (!workers_.empty() && !workers_.back().joinable()) workers_.pop_back();
        }
    }
    lock.unlock();
    // One waiting thread is woken for each job.
    jobs_ready_.notify_one();
}

void connection_loop::serve(std::list<std::thread>::iterator self) {
    std::unique_lock lock(jobs_mutex_);
    for (;;) {
        // wait_for gives false only when the idle time passed with neither a job nor a stop.
        if (!jobs_ready_.wait_for(lock, limits_.idle_thread_time,
                                  [this] { return stopping_ || !jobs_.empty(); })) {
            // Idle for the whole idle time: the thread leaves, and the one that left before
            // it is joined.
            --idle_workers_;
            // Its own std::thread is moved out before its list entry is erased, since destroying a
            // joinable std::thread calls std::terminate.
            std::thread previous = std::move(retired_);
            retired_ = std::move(*self);
            workers_.erase(self);
            // The previous thread is joined without the lock, which that thread no longer needs.
            lock.unlock();
            threads_changed_.notify_all();
            if (previous.joinable()) previous.join();
            return;
        }
        if (jobs_.empty()) return;  // stopping
        std::unique_ptr<job> work = std::move(jobs_.front());
        jobs_.pop_front();
        --idle_workers_;
        // The handler runs without jobs_mutex_, so other threads take jobs meanwhile.
        lock.unlock();
        const std::string key = work->client->key();
        try {
            on_request_(*work->client, work->head, work->head_too_large);
        } catch (...) {
            // An exception from the handler is logged, and the connection is still finished and
            // its count given back.
            osb::log(osb::log_level::error, "server", "A request ended with an error");
        }
        // finish() runs whether the handler returned or threw.
        work->client->finish();
        release(key);  // before the close, which the client may see
        work.reset();
        lock.lock();
        ++idle_workers_;
    }
}

}  // namespace osb
