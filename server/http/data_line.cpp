// The line of data requests and the answers held: every change of its state, under its lock.
#include "server/http/data_line.h"

#include <algorithm>
#include <tuple>

namespace osb {

namespace {

// Whether an answer of the kind goes for a client holding `held` while `total` is held of
// `most` (see data_line.h).
bool room_for(bool small, std::size_t held, std::size_t total, std::size_t most,
              std::size_t small_holding) {
    if (total >= most) return false;
    if (small) return true;
    return total < most - most / 4 || (held < small_holding && total < most - most / 8);
}

}  // namespace

next_request next_in_line(std::span<const in_line_client> clients, std::size_t total,
                          std::size_t most, std::size_t small_holding) {
    next_request best;
    std::tuple<int, std::uint64_t> best_rank{};
    for (std::size_t i = 0; i < clients.size(); ++i) {
        const in_line_client& c = clients[i];
        // Its oldest request that may go: the large one when it may and came first.
        const bool large_goes =
            c.oldest != in_line_client::none && room_for(false, c.held, total, most, small_holding);
        const bool small_goes = c.oldest_small != in_line_client::none &&
                                room_for(true, c.held, total, most, small_holding);
        if (!large_goes && !small_goes) continue;
        const bool small = small_goes && (!large_goes || c.oldest_small < c.oldest);
        const std::tuple<int, std::uint64_t> rank{c.handed, small ? c.oldest_small : c.oldest};
        if (best.client < 0 || rank < best_rank) {
            best = {static_cast<int>(i), small};
            best_rank = rank;
        }
    }
    return best;
}

data_line::data_line(data_line_limits limits)
    : limits_(limits), large_guess_(limits.small_holding) {}

void data_line::enqueue(std::uint64_t id, std::string_view client, answer_kind kind) {
    std::lock_guard lock(mutex_);
    auto it = clients_.find(client);
    if (it == clients_.end()) it = clients_.emplace(std::string(client), client_state{}).first;
    const std::uint64_t order = next_order_++;
    (kind == answer_kind::small ? it->second.small : it->second.large).emplace(order, id);
    requests_[id] = request_state{it->first, kind, order, false, 0};
}

bool data_line::remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto request = requests_.find(id);
    if (request == requests_.end() || request->second.handed) return false;
    auto client = clients_.find(request->second.client);
    (request->second.kind == answer_kind::small ? client->second.small : client->second.large)
        .erase({request->second.order, id});
    requests_.erase(request);
    forget_if_idle(client);
    return true;
}

next_request data_line::choose(std::vector<client_map::const_iterator>& order,
                               bool large_may_go) const {
    std::vector<in_line_client> waiting;
    order.clear();
    for (auto it = clients_.begin(); it != clients_.end(); ++it) {
        const client_state& c = it->second;
        if (c.small.empty() && (c.large.empty() || !large_may_go)) continue;
        in_line_client entry{c.held, c.handed};
        if (!c.large.empty() && large_may_go) entry.oldest = c.large.begin()->first;
        if (!c.small.empty()) entry.oldest_small = c.small.begin()->first;
        waiting.push_back(entry);
        order.push_back(it);
    }
    return next_in_line(waiting, total_, limits_.most, limits_.small_holding);
}

std::optional<std::uint64_t> data_line::next() const {
    std::lock_guard lock(mutex_);
    if (handed_ >= limits_.at_once + limits_.kept_for_small) return std::nullopt;
    // A large answer leaves the kept turns free: it goes only while one beyond them is.
    const bool large_may_go = handed_ < limits_.at_once;
    std::vector<client_map::const_iterator> order;
    const next_request chosen = choose(order, large_may_go);
    if (chosen.client < 0) return std::nullopt;
    const client_state& c = order[static_cast<std::size_t>(chosen.client)]->second;
    return (chosen.small ? c.small : c.large).begin()->second;
}

void data_line::hand_over(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto request = requests_.find(id);
    if (request == requests_.end() || request->second.handed) return;
    request_state& r = request->second;
    auto client = clients_.find(r.client);
    (r.kind == answer_kind::small ? client->second.small : client->second.large)
        .erase({r.order, id});
    r.handed = true;
    ++client->second.handed;
    ++handed_;
    // A large answer's size is not known until it is made: it counts as the last one did, and
    // at least as enough that its client holds more than little, so that no second one is
    // handed over beside it unseen.
    r.counted = r.kind == answer_kind::large ? large_guess_ : 0;
    add_held(client->second, r.counted);
}

void data_line::counted(std::uint64_t id, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    auto request = requests_.find(id);
    if (request == requests_.end() || !request->second.handed) return;
    request_state& r = request->second;
    client_state& client = clients_.find(r.client)->second;
    take_held(client, r.counted);
    r.counted = bytes;
    add_held(client, bytes);
    // The next guess; at most an eighth of the total, so that one huge answer in the making
    // never fills the room kept for small ones by a guess alone.
    if (r.kind == answer_kind::large)
        large_guess_ = std::clamp(bytes, limits_.small_holding,
                                  std::max(limits_.small_holding, limits_.most / 8));
}

void data_line::done_with(std::uint64_t id, std::size_t bytes) noexcept {
    std::lock_guard lock(mutex_);
    auto request = requests_.find(id);
    if (request == requests_.end() || !request->second.handed) return;
    auto client = clients_.find(request->second.client);
    // What it counted in the making becomes its answer held (or nothing, with no answer).
    take_held(client->second, request->second.counted);
    add_held(client->second, bytes);
    --client->second.handed;
    --handed_;
    requests_.erase(request);
    forget_if_idle(client);
}

void data_line::answer_held(std::string_view client, std::size_t bytes) {
    if (bytes == 0) return;
    std::lock_guard lock(mutex_);
    auto it = clients_.find(client);
    if (it == clients_.end()) it = clients_.emplace(std::string(client), client_state{}).first;
    add_held(it->second, bytes);
}

void data_line::answer_gone(std::string_view client, std::size_t bytes) {
    if (bytes == 0) return;
    std::lock_guard lock(mutex_);
    auto it = clients_.find(client);
    if (it == clients_.end()) return;
    take_held(it->second, bytes);
    forget_if_idle(it);
}

std::vector<std::string> data_line::waiting_for_room() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [key, c] : clients_) {
        if (c.small.empty() && c.large.empty()) continue;
        const in_line_client alone[] = {
            {c.held, 0, c.large.empty() ? in_line_client::none : c.large.begin()->first,
             c.small.empty() ? in_line_client::none : c.small.begin()->first}};
        if (next_in_line(alone, total_, limits_.most, limits_.small_holding).client < 0)
            out.push_back(key);
    }
    return out;
}

bool data_line::empty() const {
    std::lock_guard lock(mutex_);
    return std::all_of(clients_.begin(), clients_.end(), [](const auto& c) {
        return c.second.small.empty() && c.second.large.empty();
    });
}

std::size_t data_line::bytes() const {
    std::lock_guard lock(mutex_);
    return total_;
}

std::size_t data_line::held_by(std::string_view client) const {
    std::lock_guard lock(mutex_);
    auto it = clients_.find(client);
    return it == clients_.end() ? 0 : it->second.held;
}

void data_line::forget_if_idle(client_map::iterator it) {
    const client_state& c = it->second;
    if (c.small.empty() && c.large.empty() && c.handed == 0 && c.held == 0) clients_.erase(it);
}

void data_line::add_held(client_state& client, std::size_t bytes) {
    client.held += bytes;
    total_ += bytes;
}

void data_line::take_held(client_state& client, std::size_t bytes) noexcept {
    client.held -= std::min(client.held, bytes);
    total_ -= std::min(total_, bytes);
}

}  // namespace osb
