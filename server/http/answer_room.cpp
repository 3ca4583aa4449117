#include "server/http/answer_room.h"


namespace osb {

namespace {

thread_local answer_room* serving_room = nullptr;
thread_local bool has_turn = false;

}  // namespace

answer_room::serving::serving(answer_room& room) : room_(room), outer_(serving_room) {
    serving_room = &room_;
    has_turn = false;
}

answer_room::serving::~serving() {
    if (has_turn) room_.end_turn();
    has_turn = false;
    serving_room = outer_;
}

void answer_room::serving::made(std::size_t bytes) {
    {
        std::lock_guard lock(room_.mutex_);
        room_.bytes_ += bytes;
    }
    if (has_turn) room_.end_turn();
    has_turn = false;
}

void answer_room::gone(std::size_t bytes) {
    {
        std::lock_guard lock(mutex_);
        bytes_ -= bytes < bytes_ ? bytes : bytes_;
    }
    turn_free_.notify_all();
}

std::size_t answer_room::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

void answer_room::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    turn_free_.notify_all();
}

void answer_room::take_turn() {
    std::unique_lock lock(mutex_);
    turn_free_.wait(lock, [this] { return stopped_ || (!turn_taken_ && bytes_ < most_); });
    turn_taken_ = true;
}

void answer_room::end_turn() {
    {
        std::lock_guard lock(mutex_);
        turn_taken_ = false;
    }
    turn_free_.notify_all();
}

void wait_for_answer_room() {
    if (serving_room == nullptr || has_turn) return;
    serving_room->take_turn();
    has_turn = true;
}

}  // namespace osb
