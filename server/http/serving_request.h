// osb::serving_request: the request a request thread serves, as the code making its answer sees
// it: whether its client has gone while it waited, and the size of its answer as soon as it is
// made, so that the line of data requests (data_line.h) counts it before the handler returns.
#pragma once

#include <cstddef>
#include <cstdint>

namespace osb {

class data_line;

class serving_request {
  public:
    // The request thread serves a request from now for as long as this object lives. `line`:
    // the line it waited in, where `id` names it (null for one that did not wait in line);
    // `client`: its connection (-1 for none looked at).
    serving_request(data_line* line, std::uint64_t id, int client);
    ~serving_request();
    serving_request(const serving_request&) = delete;
    serving_request& operator=(const serving_request&) = delete;

    // Whether the client of a request that waited in line has gone (reset, or its connection
    // failed): its work need not be done. A client that only ended its sending (a half-close)
    // has not gone: it may still read its answer. Any thread, before the handler returns.
    [[nodiscard]] bool client_gone() const;
    // The answer made for this request is `bytes` long. Any thread, before the handler returns.
    void counted(std::size_t bytes);

  private:
    data_line* line_;  // not owned; outlives this object
    std::uint64_t id_;
    int client_;
    serving_request* outer_;
};

// The request the calling thread serves; null on a thread that serves none.
serving_request* current_serving_request();

}  // namespace osb
