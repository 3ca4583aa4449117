// The platform's source of disk attach and detach reports, which drives the volume
// notifications. No monitor is built in: a caller that wants the reports supplies one.
#pragma once

#include <optional>
#include <string>

namespace osb::platform {

// What the platform reports about one attached or detached disk.
struct disk_description {
    std::string bsd_name;                    // device name ("sdb1"); empty when there is none
    std::optional<std::string> volume_name;  // UTF-8; none when the description holds no name
};

class disk_monitor {
  public:
    using callback = void (*)(const disk_description& disk);

    virtual ~disk_monitor() = default;
    // Begins calling appeared for every disk attached and disappeared for every disk detached
    // from now on, until stop. The calls arrive on the monitor's thread. False when the monitor
    // cannot start.
    [[nodiscard]] virtual bool start(callback appeared, callback disappeared) = 0;
    virtual void stop() = 0;
};

}  // namespace osb::platform
