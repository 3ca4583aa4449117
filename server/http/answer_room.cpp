/*
 * Keeps the running total of answer bytes held for clients, and the rule for which waiting client
 * is served next. A serving object becomes the calling thread's current room through a
 * thread-local pointer, stacked on any outer one. It adds early counts with counted(), which
 * made() replaces with the final size, and gone() subtracts the size once the answer has left.
 * served_at and next_in_line are pure functions of the numbers given them.
 */
#include "server/http/answer_room.h"

#include <poll.h>

#include <algorithm>
#include <tuple>

namespace osb {

namespace {

thread_local answer_room::serving* current = nullptr;

}  // namespace

answer_room::serving::serving(answer_room& room, int client)
    : room_(room), outer_(current), client_(client) {
    current = this;
}

answer_room::serving::~serving() {
    made(0);
    // The outer serving, if any, becomes current again.
    current = outer_;
}

bool answer_room::serving::client_gone() const {
    if (client_ < 0) return false;
    // No events asked: only a reset or a failed connection shows, never a client's end of
    // sending (a half-close), after which it may still read.
    pollfd p{client_, 0, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
}

void answer_room::serving::counted(std::size_t bytes) {
    std::lock_guard lock(room_.mutex_);
    room_.bytes_ += bytes;
    early_ += bytes;
}

void answer_room::serving::made(std::size_t bytes) {
    std::lock_guard lock(room_.mutex_);
    // min keeps the total from wrapping below zero. Example: counted 500 then made 300 moves the
    // total by 200 less.
    room_.bytes_ -= std::min(early_, room_.bytes_);
    room_.bytes_ += bytes;
    early_ = 0;
}

void answer_room::gone(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    bytes_ -= std::min(bytes, bytes_);
}

std::size_t answer_room::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

answer_room::serving* serving_answer_room() {
    return current;
}

bool served_at(std::size_t held, std::size_t total, std::size_t most, std::size_t small) {
    if (total >= most) return false;
    // Example with most 100 and small 10: a total of 74 serves every client, 80 only clients
    // holding under 10 bytes, and 100 none.
    return total < most - most / 4 || held < small;
}

int next_in_line(std::span<const in_line_client> clients, std::size_t total, std::size_t most,
                 std::size_t small) {
    int best = -1;
    for (std::size_t i = 0; i < clients.size(); ++i) {
        const in_line_client& c = clients[i];
        if (!served_at(c.held, total, most, small)) continue;
        // Tuples compare in order: fewer handed first, then the smaller oldest. On a full tie the
        // earlier place in `clients` stays, since only a strict less replaces it.
        const auto rank = [](const in_line_client& x) { return std::tie(x.handed, x.oldest); };
        if (best < 0 || rank(c) < rank(clients[static_cast<std::size_t>(best)]))
            best = static_cast<int>(i);
    }
    return best;
}

}  // namespace osb
