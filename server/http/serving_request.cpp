// The request a request thread serves, told to the code making its answer.
#include "server/http/serving_request.h"

#include <poll.h>

#include "server/http/data_line.h"

namespace osb {

namespace {

thread_local serving_request* current = nullptr;

}  // namespace

serving_request::serving_request(data_line* line, std::uint64_t id, int client)
    : line_(line), id_(id), client_(client), outer_(current) {
    current = this;
}

serving_request::~serving_request() {
    current = outer_;
}

bool serving_request::client_gone() const {
    if (client_ < 0) return false;
    // No events asked: only a reset or a failed connection shows, never a client's end of
    // sending (a half-close), after which it may still read.
    pollfd p{client_, 0, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
}

void serving_request::counted(std::size_t bytes) {
    if (line_) line_->counted(id_, bytes);
}

serving_request* current_serving_request() {
    return current;
}

}  // namespace osb
