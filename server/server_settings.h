// The values the application shell sets and every request reads: the server login that the
// access token is formed from, and the two switches of the status menu. Written on the main
// thread, read by the web-server threads and the request worker thread; each read is a
// consistent copy.
#pragma once

#include <mutex>
#include <string>

namespace osb {

// The login the access token is formed from. The application keeps only the password's digest
// (md5_hex of it, what the token carries); a caller that holds the password in clear text (a
// test, a benchmark) may give that instead, and the digest is formed from it.
struct server_login {
    std::string user_name;
    std::string password;
    std::string password_digest = {};  // when set, used in place of `password`

    // The digest the token check compares: password_digest, else md5_hex(password).
    std::string digest() const;
    // A user name and a non-empty password are set (the token of an empty one is public).
    [[nodiscard]] bool complete() const;
};

struct data_switches {
    bool support_writing = true;        // every change to files requires it
    bool read_folder_thumbnail = true;  // folder listings carry poster thumbnails
};

class server_settings {
  public:
    void set_login(server_login login);
    server_login login() const;

    void set_switches(data_switches switches);
    data_switches switches() const;

  private:
    mutable std::mutex mutex_;
    server_login login_;
    data_switches switches_;
};

}  // namespace osb
