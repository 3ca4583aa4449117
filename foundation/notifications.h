// Process-wide notification points: the global volume and path delegates, the shutdown event,
// and the disk callbacks that announce attached and detached volumes.
#pragma once

#include <string>
#include <vector>

#include "foundation/delegate.h"
#include "foundation/event.h"
#include "foundation/platform/disk_monitor.h"

namespace osb {

// Built before any dynamic initialiser runs, unblocked and empty; destroyed at exit.
extern delegate_p1<std::vector<std::string>> path_list_notification_0;
extern delegate_p1<std::vector<std::string>> path_list_notification_1;
extern delegate_p1<std::string> volume_mounted;    // the volume's name, from disk_appeared
extern delegate_p1<std::string> volume_unmounted;  // the volume's name, from disk_disappeared
// Paths that changed on disk. The metadata writer blocks these four while it writes, so that
// its own changes are not reported.
extern delegate_p1<std::string> path_notification_2;
extern delegate_p1<std::string> path_notification_3;
extern delegate_p1<std::string> path_notification_4;
extern delegate_p1<std::string> path_notification_5;

// Fired when the process shuts down; the job pool's workers listen to it.
extern event shutdown_event;

// A disk was attached: invokes volume_mounted with its volume name, unless the disk has no
// device name, no volume name, an empty one or "Recovery HD".
void disk_appeared(const platform::disk_description& disk);
// A disk was detached: invokes volume_unmounted with its volume name, unless the disk has no
// device name or no volume name, or the name is empty.
void disk_disappeared(const platform::disk_description& disk);

// Starts the monitor with disk_appeared and disk_disappeared; stop it with its own stop. The
// delegates take no lock: their listeners then run on the monitor's thread, so a caller must
// keep every use of volume_mounted and volume_unmounted on that thread, or guard them.
[[nodiscard]] bool register_disk_callbacks(platform::disk_monitor& monitor);

}  // namespace osb
