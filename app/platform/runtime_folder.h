// The program's private runtime folder, $XDG_RUNTIME_DIR/kestrelview-server (made with
// make_private_folder), which holds the single-copy lock and the control socket; and the lock
// itself.
#pragma once

#include <string>

namespace osb::platform {

// $XDG_RUNTIME_DIR/kestrelview-server, or $XDG_CACHE_HOME/kestrelview-server-runtime when no
// runtime folder is named; "" when neither can be found.
std::string runtime_folder_path();

// The lock of the one running copy: a lock file held with flock for the life of the object.
class instance_lock {
  public:
    explicit instance_lock(const std::string& path);
    ~instance_lock();
    instance_lock(const instance_lock&) = delete;
    instance_lock& operator=(const instance_lock&) = delete;
    // False when another process holds the lock (or the file cannot be opened).
    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

}  // namespace osb::platform
