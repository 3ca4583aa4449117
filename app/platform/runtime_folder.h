// The program's private runtime folder, which holds the single-copy lock and the control
// socket, and the lock itself. The folder is found the same way whatever the environment, so
// a copy started from cron or su finds the lock of the copy started in the desktop session.
#pragma once

#include <sys/types.h>

#include <string>

namespace osb::platform {

// Where the runtime folder may lie, for runtime_folder_path.
struct runtime_places {
    std::string xdg_runtime_dir;  // $XDG_RUNTIME_DIR; "" when unset
    std::string system_runtime;   // the session runtime folders of the system, "/run/user"
    std::string cache_home;       // $XDG_CACHE_HOME or ~/.cache; "" when unknown
    uid_t user = 0;               // the effective user
};

// The places of this process.
runtime_places current_runtime_places();

// <runtime>/kestrelview-server, where <runtime> is $XDG_RUNTIME_DIR when it names a folder of
// the user (or none yet), else <system_runtime>/<uid> when that is a folder of the user (the
// folder a login session names; cron and su leave the variable unset or name another user's),
// else <cache_home>/kestrelview-server-runtime. The caller makes the folder private (0700,
// owner checked). "" when none can be found.
std::string runtime_folder_path(const runtime_places& places);
std::string runtime_folder_path();

// The lock of the one running copy: a lock file held with flock for the life of the object.
class instance_lock {
  public:
    explicit instance_lock(const std::string& path);
    ~instance_lock();
    instance_lock(const instance_lock&) = delete;
    instance_lock& operator=(const instance_lock&) = delete;
    // False when another process holds the lock (or the file cannot be opened).
    [[nodiscard]] bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

}  // namespace osb::platform
