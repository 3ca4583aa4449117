// Watches a few paths (files or folders, present or not yet) and calls back when any of them is
// created, changed, moved or removed. GIO's file monitors run on a thread of the watch's own
// with a private main context, so the reports come whether or not anyone dispatches GLib's
// default context (a headless run does not); the callback runs on that thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace osb::platform {

class file_watch {
  public:
    // Starts watching at once. A path that cannot be watched is logged and left out.
    file_watch(std::vector<std::string> paths, std::function<void()> changed);
    // Stops: no callback runs after it returns.
    ~file_watch();
    file_watch(const file_watch&) = delete;
    file_watch& operator=(const file_watch&) = delete;

  private:
    struct state;
    std::unique_ptr<state> state_;
};

}  // namespace osb::platform
