// The global notification delegates and events, and the disk callbacks.
#include "foundation/notifications.h"

namespace osb {

constinit delegate_p1<std::vector<std::string>> path_list_notification_0;
constinit delegate_p1<std::vector<std::string>> path_list_notification_1;
constinit delegate_p1<std::string> volume_mounted;
constinit delegate_p1<std::string> volume_unmounted;
constinit delegate_p1<std::string> path_notification_2;
constinit delegate_p1<std::string> path_notification_3;
constinit delegate_p1<std::string> path_notification_4;
constinit delegate_p1<std::string> path_notification_5;
constinit event shutdown_event;

namespace {

// The disk's volume name when the disk has a device name and a non-empty volume name.
const std::string* named_volume(const platform::disk_description& disk) {
    if (disk.bsd_name.empty() || !disk.volume_name || disk.volume_name->empty()) return nullptr;
    return &*disk.volume_name;
}

}  // namespace

void disk_appeared(const platform::disk_description& disk) {
    const std::string* name = named_volume(disk);
    if (name != nullptr && *name != "Recovery HD") volume_mounted.invoke(*name);
}

void disk_disappeared(const platform::disk_description& disk) {
    if (const std::string* name = named_volume(disk)) volume_unmounted.invoke(*name);
}

bool register_disk_callbacks(platform::disk_monitor& monitor) {
    return monitor.start(&disk_appeared, &disk_disappeared);
}

}  // namespace osb
