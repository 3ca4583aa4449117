// The one thread on which this process uses GIO's volume monitor. GVolumeMonitor is not safe
// to share between threads, and it reports changes on the main context it was made on; so it
// is made on, and only touched from, a thread of its own that runs a private main context.
// The volume operations and the disk monitor hand their work to that thread.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>

namespace osb::platform {

class volume_monitor_thread {
  public:
    // The process's thread, started on first use, ended at exit.
    static volume_monitor_thread& instance();

    // Runs work with the monitor on the thread and waits until it has run; on the thread
    // itself it runs at once. False when the thread has no monitor (then work did not run).
    [[nodiscard]] bool run(const std::function<void(GVolumeMonitor*)>& work);

    // Waits on the thread, running its main context (so the monitor's signals and the
    // replies of GIO's asynchronous calls are delivered), until done says so. Only for work
    // that run() runs.
    void wait_until(const std::function<bool()>& done);

    ~volume_monitor_thread();
    volume_monitor_thread(const volume_monitor_thread&) = delete;
    volume_monitor_thread& operator=(const volume_monitor_thread&) = delete;

  private:
    volume_monitor_thread();
    struct state;
    std::unique_ptr<state> state_;
};

}  // namespace osb::platform
