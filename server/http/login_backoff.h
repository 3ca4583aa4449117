// osb::login_backoff: slows down clients that send wrong access tokens, so that the login
// cannot be guessed online, from one address or from many. Counted per client
// (client_address.h: an IPv4 address, an IPv6 /64): a handful of wrong tokens within the window
// are free; each one after them makes every request of that client wait, for a time that
// doubles with each further wrong token up to a longest delay. A client quiet for a window
// after its last delay starts afresh; a right token resets nothing (behind one shared address
// it would hand a guesser new free tries). When every record it has room for is still holding
// its client, newcomers share one more record, which holds only their requests that will be
// refused. And requests that ask for the token are answered at a bounded rate from all clients
// together: a burst, then one each interval, so that no number of addresses guesses fast. Such
// a request waits its turn whether its token is right or wrong, so that when it is answered
// tells nothing; only a client that has shown the right token recently (after its own turn)
// goes past that rate. A right token gives the turn it took back once its turn has come, so
// only wrong tokens spend the rate and new clients wait only while wrong ones are being paced.
// Safe across threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace osb {

struct backoff_settings {
    int free_failures = 5;                            // wrong tokens that cost nothing
    std::chrono::milliseconds window{60000};          // in which they are counted
    std::chrono::milliseconds first_delay{1000};      // after the free ones
    std::chrono::milliseconds longest_delay{300000};  // the delay doubles up to this
    std::size_t most_clients = 4096;                  // clients remembered at once
    // Requests that ask for the token, from all clients together: this many are answered at
    // once, then one more each shared_interval.
    int shared_burst = 20;
    std::chrono::milliseconds shared_interval{2000};
    // A client that has shown the right token is let past the shared rate for this long, and
    // this many such clients are remembered (the one seen longest ago is forgotten first).
    std::chrono::milliseconds good_for{30 * 60 * 1000};
    std::size_t most_good_clients = 1024;
};

class login_backoff {
  public:
    using clock = std::chrono::steady_clock;

    explicit login_backoff(backoff_settings settings = {});

    // A wrong token from the client. True when this one begins its slowing down in the
    // current window (the moment to log it; once per client and window). A client the table
    // has no room for counts on the shared record of such clients.
    [[nodiscard]] bool failed(const std::string& client, clock::time_point now = clock::now());
    // Until when the client's requests wait; a time in the past when they need not.
    clock::time_point held_until(const std::string& client) const;
    // Until when a request of the client waits, that asks (`asks_token`) or does not ask for
    // the token; a time long past when it goes now, which for one that asks takes its place in
    // the shared rate. Whether its token is right is not asked: a client that has shown the
    // right token recently goes past the shared rate, any other waits its turn.
    [[nodiscard]] clock::time_point wait_until(const std::string& client, bool asks_token,
                                               clock::time_point now = clock::now());
    // The client has shown the right token, once its request had its turn; a client not
    // known good gives that turn back.
    void succeeded(const std::string& client, clock::time_point now = clock::now());
    // Whether the client has shown the right token within good_for.
    [[nodiscard]] bool known_good(const std::string& client,
                                  clock::time_point now = clock::now()) const;
    // How many clients it remembers now (the shared record not counted).
    std::size_t remembered() const;

  private:
    struct record {
        int failures = 0;
        clock::time_point window_start;
        clock::duration delay{};
        clock::time_point held_until;
    };
    // Counts one wrong token on the record; true when it begins the slowing down.
    [[nodiscard]] bool count(record& r, clock::time_point now);
    // Room for one more client: forgets those whose window and delay are over, else the one
    // whose hold ended longest ago. False when every one is holding its client now.
    [[nodiscard]] bool make_room(clock::time_point now);
    // Whether one more refusal may be answered now (taken when it may).
    [[nodiscard]] bool take_refusal(clock::time_point now, clock::time_point& next);

    backoff_settings settings_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, record> clients_;
    std::unordered_map<std::string, clock::time_point> good_;  // when each last showed it
    record unremembered_;  // the clients the table has no room for, together
    double refusals_left_;
    clock::time_point refilled_;
};

}  // namespace osb
