// The disk monitor of a Linux desktop: GIO's volume monitor reports each mount that comes
// ("mount-added") and goes ("mount-removed"): a card or a USB disk that is inserted and mounted,
// or unmounted and removed. Each is described by the mount's name and the kernel's name of its
// device ("sdb1" for /dev/sdb1; none for a mount without a device below /dev). The reports are
// handed to a run loop, so the callbacks (and the listeners of the volume delegates they invoke)
// run on that loop's thread.
#pragma once

#include <memory>

#include "foundation/platform/disk_monitor.h"
#include "foundation/run_loop.h"

namespace osb::platform {

class gio_disk_monitor final : public disk_monitor {
  public:
    // Reports go to the loop; it must outlive the monitor, or quit before it goes.
    explicit gio_disk_monitor(run_loop& deliver_on);
    ~gio_disk_monitor() override;  // stops
    gio_disk_monitor(const gio_disk_monitor&) = delete;
    gio_disk_monitor& operator=(const gio_disk_monitor&) = delete;

    // Mounts already there when it starts are not reported. False, with a log line, when it
    // runs already or GIO has no volume monitor.
    [[nodiscard]] bool start(callback appeared, callback disappeared) override;
    // No report starts after stop returns, not even one already handed to the loop.
    void stop() override;

  private:
    struct impl;
    std::unique_ptr<impl> impl_;
};

}  // namespace osb::platform
