// A loopback server for tests and benches written as a Python script (Debian's
// /usr/bin/python3): started with its arguments, it says its port on its first line ("PORT n")
// and is killed when this object goes.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/common/piped_child.h"

namespace osb::test {

class python_server {
  public:
    python_server(const char* script, const std::vector<std::string>& arguments) {
        std::vector<std::string> words{"/usr/bin/python3", "-c", script};
        words.insert(words.end(), arguments.begin(), arguments.end());
        const piped_child child = spawn_piped(std::move(words), 1);
        pid_ = child.pid;
        if (child.read_fd < 0) return;
        std::string said;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (pid_ > 0 && said.find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < give_up) {
            pollfd watch{child.read_fd, POLLIN, 0};
            if (::poll(&watch, 1, 500) <= 0) continue;
            char buffer[64];
            const ssize_t n = ::read(child.read_fd, buffer, sizeof buffer);
            if (n <= 0) break;
            said.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(child.read_fd);
        if (said.rfind("PORT ", 0) == 0) port_ = std::stoi(said.substr(5));
    }
    ~python_server() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    python_server(const python_server&) = delete;
    python_server& operator=(const python_server&) = delete;

    // 0 when it did not start.
    int port() const { return port_; }
    std::string server() const { return "127.0.0.1:" + std::to_string(port_); }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace osb::test
