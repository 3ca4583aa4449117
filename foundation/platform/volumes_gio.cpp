// The volume operations through GIO's volume monitor, on the thread that owns it. Mounts are
// matched to items by device number and mount point, both as the kernel resolves them.
#include <gio/gio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/platform/gio_mount_text.h"
#include "foundation/platform/glib_owners.h"
#include "foundation/platform/volume_monitor_thread.h"
#include "foundation/volumes.h"

namespace osb {
namespace {

using platform::glib_error;
using platform::mount_name;
using platform::mount_root_path;
using mount_ptr = std::unique_ptr<GMount, platform::object_unref>;

constexpr std::string_view subsystem = "foundation";

struct c_free {
    void operator()(char* text) const { free(text); }
};

// realpath with a null buffer allocates its result with malloc, which c_free releases; nullopt
// when the path cannot be resolved.
std::optional<std::string> real_path(const std::string& path) {
    const std::unique_ptr<char, c_free> real(realpath(path.c_str(), nullptr));
    if (!real) return std::nullopt;
    return std::string(real.get());
}

// Where an item lies, as the kernel sees it: its file system's device and its path with every
// folder on the way resolved (the last component stays, so a link counts where it lies).
struct item_place {
    dev_t device = 0;
    std::string path;
};

// Trailing slashes go first, but a lone "/" stays. Empty text or text with an embedded NUL is
// refused, since c_str would cut it short. lstat does not follow a final link, so device is that
// of the file system holding the link.
std::optional<item_place> place_of(std::string_view text) {
    std::string path(text);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    struct stat info;
    if (path.empty() || path.find('\0') != std::string::npos || ::lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    std::optional<std::string> resolved;
    // For a link only the parent is resolved and the name rejoined: with /media a link to
    // /run/media, "/media/card/shortcut" becomes "/run/media/card/shortcut", not the place the
    // shortcut points to.
    if (S_ISLNK(info.st_mode)) {
        resolved = real_path(parent_folder(path));
        if (resolved) resolved = join_path(*resolved, last_component(path));
    } else {
        resolved = real_path(path);
    }
    if (!resolved) return std::nullopt;
    return item_place{info.st_dev, *resolved};
}

// Compares whole components: "/media/card/a" lies below "/media/card", but "/media/card2" does
// not, since its next character is '2' and not '/'. Every path lies below "/".
bool lies_at_or_below(std::string_view path, std::string_view folder) {
    if (folder == "/") return true;
    return path.substr(0, folder.size()) == folder &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

// The monitor's mounts, in its order.
std::vector<mount_ptr> mounts_of(GVolumeMonitor* monitor) {
    std::vector<mount_ptr> mounts;
    GList* list = g_volume_monitor_get_mounts(monitor);
    for (GList* l = list; l != nullptr; l = l->next) mounts.emplace_back(G_MOUNT(l->data));
    g_list_free(list);  // the references now belong to the vector
    return mounts;
}

// What an eject or unmount reports when it ends.
struct ending {
    // Set by the finish callback; wait_until runs the thread's context until it turns true.
    bool done = false;
    // Holds an unmount's outcome too, so eject_one reads one field either way.
    bool ejected = false;
    glib_error error;
};

// Runs on the monitor thread while eject_one sits in wait_until; data is eject_one's ending on its
// stack, still alive because eject_one returns only after done is set.
void eject_finished(GObject* source, GAsyncResult* result, gpointer data) {
    auto& end = *static_cast<ending*>(data);
    GError* raw = nullptr;
    end.ejected = g_mount_eject_with_operation_finish(G_MOUNT(source), result, &raw);
    end.error.reset(raw);
    end.done = true;
}

void unmount_finished(GObject* source, GAsyncResult* result, gpointer data) {
    auto& end = *static_cast<ending*>(data);
    GError* raw = nullptr;
    end.ejected = g_mount_unmount_with_operation_finish(G_MOUNT(source), result, &raw);
    end.error.reset(raw);
    end.done = true;
}

// Ejects (or, where it cannot be ejected, unmounts) one mount and waits for the outcome.
bool eject_one(platform::volume_monitor_thread& thread, GMount* mount, const std::string& name) {
    ending end;
    // Eject is tried first, unmount only where the mount cannot be ejected; with neither, nothing
    // starts and nothing is waited for.
    if (g_mount_can_eject(mount)) {
        g_mount_eject_with_operation(mount, G_MOUNT_UNMOUNT_NONE, nullptr, nullptr, eject_finished,
                                     &end);
    } else if (g_mount_can_unmount(mount)) {
        g_mount_unmount_with_operation(mount, G_MOUNT_UNMOUNT_NONE, nullptr, nullptr,
                                       unmount_finished, &end);
    } else {
        logf(log_level::warning, subsystem, "The volume %s can be neither ejected nor unmounted",
             name.c_str());
        return false;
    }
    // Must be called from run's work on the monitor thread: the replies come through that thread's
    // context, which wait_until iterates.
    thread.wait_until([&end] { return end.done; });
    if (!end.ejected) {
        logf(log_level::warning, subsystem, "Could not eject the volume %s: %s", name.c_str(),
             end.error ? end.error->message : "no reason given");
    }
    return end.ejected;
}

void no_monitor(const char* what) {
    logf(log_level::warning, subsystem, "No volume monitor for %s", what);
}

}  // namespace

std::string volume_name(std::string_view path) {
    const std::optional<item_place> item = place_of(path);
    if (!item) return {};
    std::string name;
    std::size_t best = 0;
    // Of the mounts on the item's device whose resolved root holds the item, the longest root
    // wins, so the innermost mount names it: a root "/srv/card" (9 characters) beats "/srv" (4).
    // On a tie the earlier mount stays.
    const bool ran = platform::volume_monitor_thread::instance().run([&](GVolumeMonitor* monitor) {
        for (const mount_ptr& mount : mounts_of(monitor)) {
            const std::string root = mount_root_path(mount.get());
            if (root.empty()) continue;
            const std::optional<std::string> real_root = real_path(root);
            struct stat info;
            // stat follows the resolved root into the file system mounted there, so info.st_dev is
            // that mount's device.
            if (!real_root || ::stat(real_root->c_str(), &info) != 0) continue;
            if (info.st_dev != item->device || !lies_at_or_below(item->path, *real_root)) continue;
            if (!name.empty() && real_root->size() <= best) continue;
            name = mount_name(mount.get());
            best = real_root->size();
        }
    });
    // Without a monitor the name stays "", as for a path that lies under no known mount.
    if (!ran) no_monitor("a volume name");
    return name;
}

std::string volume_path(std::string_view name) {
    // A name beginning with '/' is taken as a path already and returned unchanged, without asking
    // the monitor.
    if (!name.empty() && name.front() == '/') return std::string(name);
    if (name.empty()) return {};
    std::string path;
    const bool ran = platform::volume_monitor_thread::instance().run([&](GVolumeMonitor* monitor) {
        for (const mount_ptr& mount : mounts_of(monitor)) {
            if (mount_name(mount.get()) != name) continue;
            path = mount_root_path(mount.get());
            // The first mount of that name that has a root ends the search; return leaves only the
            // work.
            if (!path.empty()) return;
        }
    });
    if (!ran) no_monitor("a volume path");
    return path;
}

bool eject_volume(std::string_view name) {
    if (name.empty()) return false;
    const std::string wanted(name);
    bool ejected = false;
    auto& thread = platform::volume_monitor_thread::instance();
    const bool ran = thread.run([&](GVolumeMonitor* monitor) {
        for (const mount_ptr& mount : mounts_of(monitor)) {
            // Every mount carrying the name is ejected, not just the first; the result is true
            // when at least one eject or unmount succeeded.
            if (mount_name(mount.get()) != wanted) continue;
            if (eject_one(thread, mount.get(), wanted)) ejected = true;
        }
    });
    if (!ran) no_monitor("an eject");
    return ejected;
}

}  // namespace osb
