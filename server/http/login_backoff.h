// osb::login_backoff: slows down clients that send wrong access tokens, so that the login
// cannot be guessed online. Counted per client (client_address.h: an IPv4 address, an IPv6
// /64): a handful of wrong tokens within the window are free; each one after them makes every
// request of that client wait, for a time that doubles with each further wrong token up to a
// longest delay. A client quiet for a window after its last delay starts afresh. Clients are
// counted apart, so the right token from another one is served at once. Safe across threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace osb {

struct backoff_settings {
    int free_failures = 5;                           // wrong tokens that cost nothing
    std::chrono::milliseconds window{60000};         // in which they are counted
    std::chrono::milliseconds first_delay{1000};     // after the free ones
    std::chrono::milliseconds longest_delay{300000}; // the delay doubles up to this
    std::size_t most_clients = 4096;                 // clients remembered at once
};

class login_backoff {
  public:
    using clock = std::chrono::steady_clock;

    explicit login_backoff(backoff_settings settings = {}) : settings_(settings) {}

    // A wrong token from the client. True when this one begins its slowing down in the
    // current window (the moment to log it; once per client and window).
    [[nodiscard]] bool failed(const std::string& client, clock::time_point now = clock::now());
    // Until when the client's requests wait; a time in the past when they need not.
    clock::time_point held_until(const std::string& client) const;
    // How many clients it remembers now.
    std::size_t remembered() const;

  private:
    struct record {
        int failures = 0;
        clock::time_point window_start;
        clock::duration delay{};
        clock::time_point held_until;
    };
    // Room for one more client: forgets those whose window and delay are over.
    [[nodiscard]] bool make_room(clock::time_point now);

    backoff_settings settings_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, record> clients_;
};

}  // namespace osb
