// GLib 2.74 watches the mount table from the global default main context, whoever made the
// monitor; this program may never run that context. So the thread watches the table itself
// (/proc/self/mountinfo reports a change as an exceptional condition) and tells the mount
// monitor of its own context, which the volume monitor listens to. Where the default context
// runs too, the monitor hears a change twice and reports it once.
#include "foundation/platform/volume_monitor_thread.h"

#include <fcntl.h>
#include <gio/gunixmounts.h>
#include <glib-unix.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "foundation/platform/glib_context_thread.h"

namespace osb::platform {

struct volume_monitor_thread::state {
    GVolumeMonitor* monitor = nullptr;    // made, used and released on the thread only
    GUnixMountMonitor* mounts = nullptr;  // the mount monitor of the thread's context
    int table = -1;                       // /proc/self/mountinfo, watched on the thread
    GSource* watch = nullptr;
    std::optional<glib_context_thread> thread;  // last: ends before the rest goes

    void start();
    void stop();
};

namespace {

// One piece of work handed to the thread, and whether it has run.
struct job {
    const std::function<void(GVolumeMonitor*)>* work = nullptr;
    GVolumeMonitor* const* monitor = nullptr;  // the thread's, read there
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool ran = false;
};
using job_handle = std::shared_ptr<job>;

// On the thread: runs the work when the monitor is there.
gboolean run_job(gpointer data) {
    job& j = **static_cast<job_handle*>(data);
    if (*j.monitor == nullptr) return G_SOURCE_REMOVE;
    try {
        (*j.work)(*j.monitor);
        j.ran = true;
    } catch (...) {
    }
    return G_SOURCE_REMOVE;
}

gboolean mount_table_changed(gint, GIOCondition, gpointer mounts) {
    g_signal_emit_by_name(mounts, "mounts-changed");
    return G_SOURCE_CONTINUE;
}

// Called when the job's source goes: after it ran, or when the context is freed unrun.
void release_job(gpointer data) {
    const std::unique_ptr<job_handle> handle(static_cast<job_handle*>(data));
    job& j = **handle;
    {
        std::lock_guard lock(j.mutex);
        j.done = true;
    }
    j.finished.notify_all();
}

}  // namespace

volume_monitor_thread& volume_monitor_thread::instance() {
    static volume_monitor_thread thread;
    return thread;
}

void volume_monitor_thread::state::start() {
    monitor = g_volume_monitor_get();
    mounts = g_unix_mount_monitor_get();
    table = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (table >= 0) {
        watch = g_unix_fd_source_new(table, static_cast<GIOCondition>(G_IO_ERR | G_IO_PRI));
        g_source_set_callback(watch, G_SOURCE_FUNC(mount_table_changed), mounts, nullptr);
        g_source_attach(watch, g_main_context_get_thread_default());
    }
}

void volume_monitor_thread::state::stop() {
    if (watch != nullptr) {
        g_source_destroy(watch);
        g_source_unref(watch);
    }
    watch = nullptr;
    if (table >= 0) ::close(table);
    table = -1;
    if (monitor != nullptr) g_object_unref(monitor);
    monitor = nullptr;
    if (mounts != nullptr) g_object_unref(mounts);
    mounts = nullptr;
}

volume_monitor_thread::volume_monitor_thread() : state_(std::make_unique<state>()) {
    state& s = *state_;
    s.thread.emplace([&s] { s.start(); }, [&s] { s.stop(); });
}

volume_monitor_thread::~volume_monitor_thread() = default;

bool volume_monitor_thread::run(const std::function<void(GVolumeMonitor*)>& work) {
    state& s = *state_;
    if (std::this_thread::get_id() == s.thread->id()) {
        if (s.monitor == nullptr) return false;
        work(s.monitor);
        return true;
    }
    auto handle = std::make_shared<job>();
    handle->work = &work;
    handle->monitor = &s.monitor;
    g_main_context_invoke_full(s.thread->context(), G_PRIORITY_DEFAULT, run_job,
                               new job_handle(handle), release_job);
    std::unique_lock lock(handle->mutex);
    handle->finished.wait(lock, [&] { return handle->done; });
    return handle->ran;
}

void volume_monitor_thread::wait_until(const std::function<bool()>& done) {
    while (!done()) g_main_context_iteration(state_->thread->context(), TRUE);
}

}  // namespace osb::platform
