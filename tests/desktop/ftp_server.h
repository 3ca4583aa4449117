// A real FTP server on loopback for the desktop tests: Debian's pyftpdlib serving a temporary
// folder to one user (writing or read-only), its command log kept, stopped by its pid. The
// login may land in a sub-folder of the served folder instead of at its top.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/piped_child.h"

namespace osb::test {

class ftp_server {
  public:
    // login_folder: where the login lands, relative to the served folder ("" for its top).
    ftp_server(bool writing = true, std::string user = "alice", std::string password = "s3cret",
               std::string login_folder = "")
        : user_(std::move(user)), password_(std::move(password)) {
        std::string pattern = (std::filesystem::temp_directory_path() / "kvftp-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return;
        root_ = pattern;
        if (!login_folder.empty()) std::filesystem::create_directories(disk(login_folder));
        std::vector<std::string> words = {"/usr/bin/python3",
                                          "-m",
                                          "pyftpdlib",
                                          "-i",
                                          "127.0.0.1",
                                          "-p",
                                          "0",
                                          "-d",
                                          root_,
                                          "-u",
                                          user_,
                                          "-P",
                                          password_,
                                          "-D"};
        if (writing) words.push_back("-w");
        if (!login_folder.empty()) {
            // The same server, with a handler that moves into the folder at login.
            words = {"/usr/bin/python3", "-c", login_folder_server, root_, user_, password_,
                     writing ? "elradfmwMT" : "elr", "/" + login_folder};
        }
        start(std::move(words));
    }
    // A server with several logins, each (user, password) landing in a folder of its own: the
    // served folder's sub-folder named after the user (disk("bob/...") is bob's).
    explicit ftp_server(const std::vector<std::pair<std::string, std::string>>& logins)
        : user_(logins.at(0).first), password_(logins.at(0).second) {
        std::string pattern = (std::filesystem::temp_directory_path() / "kvftp-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return;
        root_ = pattern;
        std::vector<std::string> words = {"/usr/bin/python3", "-c", several_logins_server, root_};
        for (const auto& [user, password] : logins) {
            std::filesystem::create_directories(disk(user));
            words.push_back(user);
            words.push_back(password);
        }
        start(std::move(words));
    }
    ~ftp_server() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        if (read_fd_ >= 0) ::close(read_fd_);
        std::error_code ec;
        if (!root_.empty()) std::filesystem::remove_all(root_, ec);
    }
    ftp_server(const ftp_server&) = delete;
    ftp_server& operator=(const ftp_server&) = delete;

    int port() const { return port_; }
    // "127.0.0.1:port", the server text the browsers and requests use.
    std::string server() const { return "127.0.0.1:" + std::to_string(port_); }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    // A path inside the served folder.
    std::string disk(const std::string& relative) const { return root_ + "/" + relative; }
    void put(const std::string& relative, const std::string& bytes) const {
        std::ofstream(disk(relative), std::ios::binary) << bytes;
    }
    std::string read(const std::string& relative) const {
        std::ifstream in(disk(relative), std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // What the server logged so far (commands at debug level).
    std::string log() const {
        std::lock_guard lock(mutex_);
        return log_;
    }
    // How often the log holds text, once it holds it at least `times` times or after 30
    // seconds (the log arrives through a pipe, a little after the server acted).
    std::size_t wait_for_log(const std::string& text, std::size_t times) const {
        std::unique_lock lock(mutex_);
        std::size_t found = 0;
        logged_.wait_for(lock, std::chrono::seconds(30), [&] {
            found = 0;
            for (std::size_t at = log_.find(text); at != std::string::npos;
                 at = log_.find(text, at + 1))
                ++found;
            return found >= times;
        });
        return found;
    }

  private:
    // Runs the server the words start and reads its port from its log.
    void start(std::vector<std::string> words) {
        const piped_child child = spawn_piped(std::move(words), 2, true);
        pid_ = child.pid;
        read_fd_ = child.read_fd;
        // The port is in the "starting FTP server on" line.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (pid_ > 0 && port_ == 0 && std::chrono::steady_clock::now() < give_up) {
            if (!read_some(500)) break;
            const std::size_t at = log_.find("starting FTP server on 127.0.0.1:");
            if (at != std::string::npos && log_.find(',', at) != std::string::npos)
                port_ = std::stoi(log_.substr(at + 33));
        }
        reader_ = std::thread([this] {
            while (!stop_ && read_some(100)) {
            }
        });
    }

    static constexpr const char* login_folder_server = R"(
import logging, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.log import config_logging
from pyftpdlib.servers import FTPServer
root, user, password, perm, login_folder = sys.argv[1:6]
config_logging(level=logging.DEBUG)
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm=perm)
class Handler(FTPHandler):
    def on_login(self, username):
        self.fs.cwd = login_folder
Handler.authorizer = authorizer
FTPServer(("127.0.0.1", 0), Handler).serve_forever()
)";

    static constexpr const char* several_logins_server = R"(
import logging, os, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.log import config_logging
from pyftpdlib.servers import FTPServer
root, logins = sys.argv[1], sys.argv[2:]
config_logging(level=logging.DEBUG)
authorizer = DummyAuthorizer()
for user, password in zip(logins[0::2], logins[1::2]):
    authorizer.add_user(user, password, os.path.join(root, user), perm="elr")
FTPHandler.authorizer = authorizer
FTPServer(("127.0.0.1", 0), FTPHandler).serve_forever()
)";

    bool read_some(int wait_ms) {
        pollfd watch{read_fd_, POLLIN, 0};
        const int ready = ::poll(&watch, 1, wait_ms);
        if (ready == 0) return true;
        if (ready < 0) return false;
        char buffer[4096];
        const ssize_t n = ::read(read_fd_, buffer, sizeof buffer);
        if (n <= 0) return false;
        {
            std::lock_guard lock(mutex_);
            log_.append(buffer, static_cast<std::size_t>(n));
        }
        logged_.notify_all();
        return true;
    }

    std::string user_, password_, root_;
    pid_t pid_ = -1;
    int read_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable logged_;
    std::string log_;
    std::thread reader_;
};

}  // namespace osb::test
