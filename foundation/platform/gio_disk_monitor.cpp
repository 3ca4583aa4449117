// The volume monitor's signals are connected on the thread that owns it; each report is copied
// into a task for the delivery loop. A mount's description is kept from the time it came, as
// its device cannot be looked up once it is gone.
#include "foundation/platform/gio_disk_monitor.h"

#include <gio/gio.h>
#include <gio/gunixmounts.h>

#include <atomic>
#include <map>
#include <string>

#include "foundation/log.h"
#include "foundation/platform/gio_mount_text.h"
#include "foundation/platform/glib_owners.h"
#include "foundation/platform/volume_monitor_thread.h"

namespace osb::platform {
namespace {

constexpr std::string_view subsystem = "foundation";
constexpr std::string_view device_folder = "/dev/";

struct mount_entry_free {
    void operator()(GUnixMountEntry* entry) const { g_unix_mount_free(entry); }
};

// "sdb1" for "/dev/sdb1"; empty for a source that is no device.
std::string kernel_device_name(std::string_view device) {
    if (device.substr(0, device_folder.size()) != device_folder) return {};
    device.remove_prefix(device_folder.size());
    return std::string(device.substr(device.rfind('/') + 1));
}

// The device of the mount: the one its volume names, else the one the mount table gives.
std::string device_of(GMount* mount) {
    const std::unique_ptr<GVolume, object_unref> volume(g_mount_get_volume(mount));
    if (volume) {
        const std::string device = take_glib_text(
            g_volume_get_identifier(volume.get(), G_VOLUME_IDENTIFIER_KIND_UNIX_DEVICE));
        if (!device.empty()) return kernel_device_name(device);
    }
    const std::string root = mount_root_path(mount);
    if (root.empty()) return {};
    const std::unique_ptr<GUnixMountEntry, mount_entry_free> entry(
        g_unix_mount_at(root.c_str(), nullptr));
    const char* device = entry ? g_unix_mount_get_device_path(entry.get()) : nullptr;
    return device != nullptr ? kernel_device_name(device) : std::string();
}

disk_description describe(GMount* mount) {
    disk_description disk;
    disk.bsd_name = device_of(mount);
    if (const glib_string name{g_mount_get_name(mount)}) disk.volume_name = name.get();
    return disk;
}

}  // namespace

struct gio_disk_monitor::impl {
    explicit impl(run_loop& loop) : loop(loop) {}

    run_loop& loop;
    callback appeared = nullptr;
    callback disappeared = nullptr;
    // Whether reports of this start are delivered; tasks on the loop read it before they call.
    std::shared_ptr<std::atomic<bool>> active;
    bool started = false;
    // On the monitor's thread only:
    GVolumeMonitor* monitor = nullptr;
    gulong added_handler = 0;
    gulong removed_handler = 0;
    std::map<std::string, disk_description> known;  // by the mount root's location

    // A loop that has quit drops the event: nobody is left to be told.
    void deliver(callback to, const disk_description& disk, const char* what) {
        logf(log_level::debug, subsystem, "Disk %s: %s (%s)", what,
             disk.volume_name ? disk.volume_name->c_str() : "no name",
             disk.bsd_name.empty() ? "no device" : disk.bsd_name.c_str());
        (void)loop.post([active = active, to, disk] {
            if (*active) to(disk);
        });
    }

    static void on_added(GVolumeMonitor*, GMount* mount, gpointer data) {
        auto& self = *static_cast<impl*>(data);
        const disk_description disk = describe(mount);
        self.known[mount_root_uri(mount)] = disk;
        self.deliver(self.appeared, disk, "appeared");
    }

    static void on_removed(GVolumeMonitor*, GMount* mount, gpointer data) {
        auto& self = *static_cast<impl*>(data);
        const auto found = self.known.find(mount_root_uri(mount));
        disk_description disk;
        if (found != self.known.end()) {
            disk = found->second;
            self.known.erase(found);
        } else {
            disk = describe(mount);
        }
        self.deliver(self.disappeared, disk, "disappeared");
    }
};

gio_disk_monitor::gio_disk_monitor(run_loop& deliver_on)
    : impl_(std::make_unique<impl>(deliver_on)) {}

gio_disk_monitor::~gio_disk_monitor() {
    stop();
}

bool gio_disk_monitor::start(callback appeared, callback disappeared) {
    impl& self = *impl_;
    if (self.started) {
        log(log_level::warning, subsystem, "The disk monitor runs already");
        return false;
    }
    self.appeared = appeared;
    self.disappeared = disappeared;
    self.active = std::make_shared<std::atomic<bool>>(true);
    const bool ran = volume_monitor_thread::instance().run([&self](GVolumeMonitor* monitor) {
        self.monitor = monitor;
        GList* mounts = g_volume_monitor_get_mounts(monitor);
        for (GList* l = mounts; l != nullptr; l = l->next) {
            GMount* mount = G_MOUNT(l->data);
            self.known[mount_root_uri(mount)] = describe(mount);
        }
        g_list_free_full(mounts, g_object_unref);
        self.added_handler =
            g_signal_connect(monitor, "mount-added", G_CALLBACK(impl::on_added), &self);
        self.removed_handler =
            g_signal_connect(monitor, "mount-removed", G_CALLBACK(impl::on_removed), &self);
    });
    if (!ran) {
        self.active->store(false);
        log(log_level::warning, subsystem,
            "No volume monitor: inserted and removed disks are not announced");
        return false;
    }
    self.started = true;
    return true;
}

void gio_disk_monitor::stop() {
    impl& self = *impl_;
    if (!self.started) return;
    self.active->store(false);
    // Run only answers false when the thread has no monitor, and then nothing is connected.
    (void)volume_monitor_thread::instance().run([&self](GVolumeMonitor*) {
        g_signal_handler_disconnect(self.monitor, self.added_handler);
        g_signal_handler_disconnect(self.monitor, self.removed_handler);
        self.monitor = nullptr;
        self.known.clear();
    });
    self.started = false;
}

}  // namespace osb::platform
