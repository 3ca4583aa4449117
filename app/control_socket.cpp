/*
 * Carries the control protocol over a Unix stream socket. listen binds the socket with a private
 * mode, opens a wake pipe and starts a thread in serve. That thread accepts one connection at a
 * time, drops peers of another user and reads the request until the client stops sending. It then
 * posts the handling to the main loop with a shared handle to the connection, so the main loop
 * runs the handler and writes the status byte and text. stop writes to the wake pipe, joins the
 * thread and removes the socket file; send_control_request is the client's matching half.
 */
#include "app/control_socket.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <optional>

#include "foundation/log.h"
#include "foundation/posix_file.h"

namespace osb {

namespace {

// A request holds a few short words; anything longer is not a client of ours.
constexpr std::size_t max_request = 64 * 1024;
constexpr std::size_t max_reply = 1024 * 1024;

bool address_for(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating zero, so a path of sizeof sun_path bytes or more is
    // refused; the memcpy copies that zero too.
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The timeouts bound each single send or receive call, not a whole exchange that takes several
// calls.
void set_timeouts(int fd, int seconds) {
    timeval timeout{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a peer that has gone away into an error return instead of a SIGPIPE
        // that would end the process.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes sent also counts as failure, so the loop cannot spin without progress.
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads to the end of the peer's sending; none on an error, a timeout or too many bytes.
std::optional<std::string> receive_all(int fd, std::size_t limit) {
    std::string out;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        // A zero read is the peer's end of sending and ends the message; a timeout arrives as an
        // error and gives none.
        if (n == 0) return out;
        out.append(buffer, static_cast<std::size_t>(n));
        // Checked after appending, so up to limit plus one buffer is held before the refusal.
        if (out.size() > limit) return std::nullopt;
    }
}

bool same_user(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    // Compares the peer's user, as the kernel reports it for the connection, with this process's
    // effective user; a failed query counts as another user.
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
           peer.uid == ::geteuid();
}

}  // namespace

control_request split_request(std::string_view bytes) {
    control_request words;
    // Empty bytes give no words, but a single zero byte gives two empty words.
    if (bytes.empty()) return words;
    std::size_t start = 0;
    for (;;) {
        std::size_t zero = bytes.find('\0', start);
        // When no zero follows, npos as the length takes the rest of the bytes.
        words.emplace_back(bytes.substr(start, zero == std::string_view::npos ? zero : zero - start));
        if (zero == std::string_view::npos) break;
        start = zero + 1;
    }
    return words;
}

std::string join_request(const control_request& words) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Zero bytes go only between words: ["public-port", "8080"] becomes "public-port", a zero
        // byte, then "8080".
        if (i > 0) out += '\0';
        out += words[i];
    }
    return out;
}

control_server::control_server(run_loop& main_loop, handler handle)
    : main_loop_(main_loop), handle_(std::move(handle)) {}

control_server::~control_server() {
    stop();
}

bool control_server::listen(const std::string& path) {
    sockaddr_un address;
    // A second listen while one is active is refused, so each server has one thread and one socket
    // file.
    if (listener_ || !address_for(path, address)) return false;
    unique_fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.get() < 0) return false;
    ::unlink(path.c_str());
    // The socket file is made private from the start.
    mode_t old_mask = ::umask(0177);
    // Any old file at the path is unlinked just before this, since bind fails on an existing name;
    // umask 0177 is in force only around bind, so the new socket file gets mode 0600.
    int bound = ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::umask(old_mask);
    if (bound != 0 || ::listen(listener.get(), 8) != 0) return false;
    int wake[2];
    // The pipe lets stop wake serve out of its blocking poll.
    if (::pipe2(wake, O_CLOEXEC) != 0) return false;
    wake_read_ = unique_fd(wake[0]);
    wake_write_ = unique_fd(wake[1]);
    path_ = path;
    listener_ = std::move(listener);
    // The thread starts last, once every descriptor it polls is in place.
    thread_ = std::thread([this] { serve(); });
    return true;
}

void control_server::stop() {
    // Any byte will do, since serve returns as soon as the pipe reports anything; with no pipe, as
    // when listen never succeeded, nothing is written.
    if (wake_write_) {
        char stop = 1;
        (void)!::write(wake_write_.get(), &stop, 1);
    }
    // Joined before the descriptors close, so serve never polls a closed descriptor.
    if (thread_.joinable()) thread_.join();
    // Closing at the end: there is nothing left to tell about a failure.
    (void)listener_.close();
    (void)wake_read_.close();
    (void)wake_write_.close();
    // path_ is set only by a successful listen, so a server that never listened removes no file.
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

void control_server::serve() {
    for (;;) {
        pollfd watch[2] = {{listener_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
        // No timeout: the thread sleeps until a client connects or stop writes to the pipe.
        if (::poll(watch, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The wake pipe is checked before a pending connection, so a waiting client cannot delay
        // stop.
        if (watch[1].revents) return;
        if (!(watch[0].revents & POLLIN)) continue;
        // A shared pointer lets the posted task keep the connection open until the main loop has
        // answered.
        auto connection = std::make_shared<unique_fd>(::accept4(listener_.get(), nullptr, nullptr,
                                                               SOCK_CLOEXEC));
        if (connection->get() < 0) continue;
        if (!same_user(connection->get())) {
            osb::log(osb::log_level::warning, "app",
                     "Control: a client of another user was refused");
            continue;
        }
        // Five seconds per receive call bounds how long one slow client holds this single thread,
        // which every other client waits behind.
        set_timeouts(connection->get(), 5);
        std::optional<std::string> bytes = receive_all(connection->get(), max_request);
        // A failed, timed-out or oversized request is dropped, and its connection closes here
        // without an answer.
        if (!bytes) continue;
        control_request words = split_request(*bytes);
        // The main loop answers; when it has quit the task is dropped and the connection
        // closes without an answer.
        (void)main_loop_.post([handle = handle_, connection, words = std::move(words)] {
            control_reply reply = handle(words);
            // For example '0' followed by "Quitting\n"; the connection closes once the task
            // holding its last handle is released.
            send_all(connection->get(), std::string(1, reply.ok ? '0' : '1') + reply.text);
        });
    }
}

std::optional<control_reply> send_control_request(const std::string& path,
                                                  const control_request& words) {
    sockaddr_un address;
    if (!address_for(path, address)) return std::nullopt;
    unique_fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) return std::nullopt;
    if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return std::nullopt;
    // A server start may hold the main loop while it checks the addresses.
    set_timeouts(socket.get(), 60);
    // The SHUT_WR that follows is the end of sending that ends the request on the server's side.
    if (!send_all(socket.get(), join_request(words))) return std::nullopt;
    ::shutdown(socket.get(), SHUT_WR);
    std::optional<std::string> answer = receive_all(socket.get(), max_reply);
    // An empty answer has no status byte, as when the server dropped the request, and is treated
    // like no server.
    if (!answer || answer->empty()) return std::nullopt;
    // Any first byte other than '0' counts as refused.
    return control_reply{(*answer)[0] == '0', answer->substr(1)};
}

}  // namespace osb
