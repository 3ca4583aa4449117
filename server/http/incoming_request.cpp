/*
 * Gathers one request's bytes on the connection loop. Head bytes are scanned for the blank line.
 * The body's allowance is then settled either at once through the body limit or later through
 * allowBody(), and bytes that came past the head wait in pending_ until then. wanted() tells the
 * caller how much to read, add() stores it, and take() moves the finished ArrivedRequest out.
 */
#include "server/http/incoming_request.h"

#include <algorithm>

IncomingRequest::IncomingRequest(std::size_t maxHeadSize, BodyLimit bodyLimit)
    : maxHeadSize_(maxHeadSize), bodyLimit_(std::move(bodyLimit)) {}

IncomingRequest::IncomingRequest(std::size_t maxHeadSize)
    : maxHeadSize_(maxHeadSize), deferred_(true) {}

std::size_t IncomingRequest::wanted() const {
    // Reading stops one byte past maxHeadSize_, so a head of exactly the limit can still end; with
    // a limit of 8192 and 8000 bytes held, it asks for 193.
    if (!headDone_) return maxHeadSize_ + 1 - std::min(bytes_.size(), maxHeadSize_ + 1);
    if (!bodyDecided_) return 0;
    if (request_.body.state != RequestBody::State::received) return 0;
    return bodyLength_ - request_.body.bytes.size();
}

bool IncomingRequest::add(std::string_view bytes) {
    if (!headDone_) {
        bytes_.append(bytes);
        const std::size_t end = headEnd_.find(bytes_);
        // A blank line found only beyond the limit falls through to the size check and counts as a
        // head too large.
        if (end != std::string::npos && end <= maxHeadSize_) {
            endHead(end);
            return true;
        }
        if (bytes_.size() > maxHeadSize_) {
            headDone_ = true;
            bodyDecided_ = true;  // nothing more is read
            request_.headTooLarge = true;
            bytes_ = std::string();
            return true;
        }
        return false;
    }
    std::string& body = request_.body.bytes;
    // Bytes past the announced length are dropped here rather than kept in after.
    body.append(bytes.substr(0, bodyLength_ - std::min(body.size(), bodyLength_)));
    return false;
}

void IncomingRequest::endHead(std::size_t end) {
    headDone_ = true;
    std::string rest = bytes_.substr(end);
    bytes_.resize(end);
    request_.head = std::move(bytes_);
    bytes_ = std::string();
    request_.parsed = parseRequestHead(request_.head);
    pending_ = std::move(rest);
    // A malformed head or one with no Content-Length takes no body, and everything past the head
    // goes to after.
    if (!request_.parsed || !request_.parsed->contentLength) {
        allowBody(0);  // no body to wait for
    } else if (!deferred_) {
        allowBody(bodyLimit_ ? bodyLimit_(*request_.parsed) : 0);
    }
}

void IncomingRequest::allowBody(long long most) {
    if (!headDone_ || bodyDecided_) return;
    bodyDecided_ = true;
    std::string rest = std::move(pending_);
    pending_ = std::string();
    const RequestHead* head = request_.parsed ? &*request_.parsed : nullptr;
    if (head && head->contentLength) {
        const long long length = *head->contentLength;
        // A negative or over-limit length is refused without taking any body byte, so all bytes
        // past the head land in after.
        if (length < 0 || length > most) {
            request_.body.state = RequestBody::State::refused;
        } else {
            request_.body.state = RequestBody::State::received;
            bodyLength_ = static_cast<std::size_t>(length);
            const std::size_t now = std::min(rest.size(), bodyLength_);
            request_.body.bytes = rest.substr(0, now);
            rest.erase(0, now);
        }
    }
    request_.after = std::move(rest);
}

bool IncomingRequest::wantsContinue() const {
    return headDone_ && bodyDecided_ && request_.parsed && request_.parsed->expectsContinue &&
           request_.body.state == RequestBody::State::received && bodyLength_ > 0;
}

long long IncomingRequest::announced() const {
    return request_.body.state == RequestBody::State::received
               ? static_cast<long long>(bodyLength_)
               : 0;
}

long long IncomingRequest::bodyOwed() const {
    if (!bodyWaits() || !request_.parsed || !request_.parsed->contentLength) return 0;
    const long long length = *request_.parsed->contentLength;
    // The cap at 2^62 keeps the cast to long long from overflowing.
    const auto came = static_cast<long long>(std::min<std::size_t>(pending_.size(), 1ull << 62));
    return length > came ? length - came : 0;
}

ArrivedRequest IncomingRequest::take() {
    return std::move(request_);
}
