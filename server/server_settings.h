// The values the application shell sets and every request reads: the server login that the
// access token is formed from, and the two switches of the status menu. Written on the main
// thread, read by the web-server threads and the request worker thread; each read is a
// consistent copy.
#pragma once

#include <mutex>
#include <string>

namespace osb {

struct server_login {
    std::string user_name;
    std::string password;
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
