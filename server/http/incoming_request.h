// One request as its bytes arrive on the connection loop, before any thread takes it up: the
// head up to its blank line, then the body its "Content-Length" announces, up to the most the
// server allows that head (more is refused without being read). The most may be given when the
// head ends, or later (allowBody): until then nothing of the body is taken, so the server can
// decide it once it has let the request go on. The bytes are handed in as they come; nothing
// here waits or touches the socket.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "server/http/request_head.h"
#include "server/http/request_record.h"

// A request that has arrived as far as it will: what the handler of the connection gets.
struct ArrivedRequest {
    std::string head;           // up to and with its blank line; empty when too large
    bool headTooLarge = false;
    std::optional<RequestHead> parsed;  // none when the head is too large or malformed
    RequestBody body;                   // the bytes that came (fewer when the client stopped)
    std::string after;                  // bytes that came after the body, never read on
};

class IncomingRequest {
  public:
    // The most body bytes the server takes with this head.
    using BodyLimit = std::function<long long(const RequestHead&)>;

    IncomingRequest(std::size_t maxHeadSize, BodyLimit bodyLimit);
    // A request whose body waits, once the head has ended, until allowBody() says how much of
    // it to take.
    explicit IncomingRequest(std::size_t maxHeadSize);

    // How many bytes to read next at most: while the head comes, up to one byte past its limit;
    // then what the body still lacks; 0 once the request is whole or its body waits.
    std::size_t wanted() const;
    // Adds bytes read from the connection, no more than wanted(). True when the head ended
    // with them (the body, if any, begins).
    [[nodiscard]] bool add(std::string_view bytes);

    [[nodiscard]] bool headArrived() const { return headDone_; }
    // The head has ended and its body waits for allowBody().
    [[nodiscard]] bool bodyWaits() const { return headDone_ && !bodyDecided_; }
    // Takes a body of up to `most` bytes (a longer announced one is refused unread), with the
    // bytes that came after the head so far.
    void allowBody(long long most);
    // The head and every body byte announced (or nothing more to read: a head too large or
    // malformed, a refused body).
    [[nodiscard]] bool whole() const { return headDone_ && bodyDecided_ && wanted() == 0; }
    // Whether the client asked to be told to go on with a body it may send.
    [[nodiscard]] bool wantsContinue() const;
    // The length announced by a head the body is being read for; 0 otherwise.
    long long announced() const;
    // While the body waits for allowBody(): the bytes of it announced and not yet come (what
    // came with the head counted); 0 otherwise.
    long long bodyOwed() const;

    // The request as it stands, to look at before it is taken.
    const ArrivedRequest& peek() const { return request_; }
    // The request as it stands (the head and the body so far); the object is spent after.
    ArrivedRequest take();

  private:
    void endHead(std::size_t end);

    std::size_t maxHeadSize_;
    BodyLimit bodyLimit_;
    HeadEndFinder headEnd_;
    std::string bytes_;  // the head so far
    bool headDone_ = false;
    bool deferred_ = false;     // the body waits for allowBody()
    bool bodyDecided_ = false;  // how much of the body to take is known
    std::string pending_;       // the bytes that came after the head, until then
    std::size_t bodyLength_ = 0;  // announced and allowed
    ArrivedRequest request_;
};
