// The control socket through which `kestrelview-server ctl ...` drives the running server: a
// Unix stream socket in the private runtime folder. A request is the command's words separated
// by zero bytes, ended by the client's end of sending; the answer is one status byte ('0'
// done, '1' refused) and a text, ended by the server closing the connection. Only a client of
// the server's own user is heard.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/posix_file.h"
#include "foundation/run_loop.h"

namespace osb {

struct control_reply {
    bool ok = true;
    std::string text;
};

using control_request = std::vector<std::string>;

// Splits a request's bytes into its words; joins words into a request's bytes.
control_request split_request(std::string_view bytes);
std::string join_request(const control_request& words);

class control_server {
  public:
    // Runs on the main loop; the answer is written there too, so the socket's thread never
    // waits for the main loop.
    using handler = std::function<control_reply(const control_request&)>;

    control_server(run_loop& main_loop, handler handle);
    // Stops listening and joins the socket's thread; the socket file is removed.
    ~control_server();
    control_server(const control_server&) = delete;
    control_server& operator=(const control_server&) = delete;

    // Listens at the path (a stale socket file there is replaced: the caller holds the
    // single-copy lock). False when it cannot.
    [[nodiscard]] bool listen(const std::string& path);
    void stop();

  private:
    void serve();

    run_loop& main_loop_;
    handler handle_;
    std::string path_;
    unique_fd listener_;
    unique_fd wake_read_;
    unique_fd wake_write_;
    std::thread thread_;
};

// The client side: sends the words, waits for the answer (bounded) and returns it. None when no
// server answers at the path.
[[nodiscard]] std::optional<control_reply> send_control_request(const std::string& path,
                                                                const control_request& words);

}  // namespace osb
