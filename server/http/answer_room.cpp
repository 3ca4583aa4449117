#include "server/http/answer_room.h"

#include <algorithm>

namespace osb {

namespace {

thread_local answer_room::serving* current = nullptr;

}  // namespace

answer_room::serving::serving(answer_room& room) : room_(room), outer_(current) {
    current = this;
}

answer_room::serving::~serving() {
    made(0);
    current = outer_;
}

void answer_room::serving::counted(std::size_t bytes) {
    std::lock_guard lock(room_.mutex_);
    room_.bytes_ += bytes;
    early_ += bytes;
}

void answer_room::serving::made(std::size_t bytes) {
    {
        std::lock_guard lock(room_.mutex_);
        room_.bytes_ -= std::min(early_, room_.bytes_);
        room_.bytes_ += bytes;
        early_ = 0;
    }
    room_.below_total_.notify_all();
}

void answer_room::gone(std::size_t bytes) {
    {
        std::lock_guard lock(mutex_);
        bytes_ -= std::min(bytes, bytes_);
    }
    below_total_.notify_all();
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
    below_total_.notify_all();
}

void answer_room::wait_below_total() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    below_total_.wait(lock, [this] { return stopped_ || bytes_ < most_; });
    --waiting_;
}

std::size_t answer_room::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

answer_room::serving* serving_answer_room() {
    return current;
}

}  // namespace osb
