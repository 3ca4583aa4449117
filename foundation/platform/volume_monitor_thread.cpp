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
#include <thread>

namespace osb::platform {

struct volume_monitor_thread::state {
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    GVolumeMonitor* monitor = nullptr;    // made, used and released on the thread only
    GUnixMountMonitor* mounts = nullptr;  // the mount monitor of the thread's context
    std::mutex mutex;
    std::condition_variable ready_changed;
    bool ready = false;
    std::thread::id id;
    std::thread thread;

    ~state() {
        g_main_loop_unref(loop);
        g_main_context_unref(context);  // sources still queued are destroyed: their waiters wake
    }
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

volume_monitor_thread::volume_monitor_thread() : state_(std::make_unique<state>()) {
    state& s = *state_;
    s.thread = std::thread([&s] {
        g_main_context_push_thread_default(s.context);
        s.monitor = g_volume_monitor_get();
        s.mounts = g_unix_mount_monitor_get();
        const int table = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        GSource* watch = nullptr;
        if (table >= 0) {
            watch = g_unix_fd_source_new(table, static_cast<GIOCondition>(G_IO_ERR | G_IO_PRI));
            g_source_set_callback(watch, G_SOURCE_FUNC(mount_table_changed), s.mounts, nullptr);
            g_source_attach(watch, s.context);
        }
        {
            std::lock_guard lock(s.mutex);
            s.id = std::this_thread::get_id();
            s.ready = true;
        }
        s.ready_changed.notify_all();
        g_main_loop_run(s.loop);
        if (watch != nullptr) {
            g_source_destroy(watch);
            g_source_unref(watch);
        }
        if (table >= 0) ::close(table);
        if (s.monitor != nullptr) g_object_unref(s.monitor);
        s.monitor = nullptr;
        if (s.mounts != nullptr) g_object_unref(s.mounts);
        s.mounts = nullptr;
        while (g_main_context_iteration(s.context, FALSE)) {
        }
        g_main_context_pop_thread_default(s.context);
    });
    std::unique_lock lock(s.mutex);
    s.ready_changed.wait(lock, [&s] { return s.ready; });
}

volume_monitor_thread::~volume_monitor_thread() {
    // From a source of the thread's context: a quit before the loop runs would be lost.
    g_main_context_invoke(
        state_->context,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        state_->loop);
    state_->thread.join();
}

bool volume_monitor_thread::run(const std::function<void(GVolumeMonitor*)>& work) {
    state& s = *state_;
    if (std::this_thread::get_id() == s.id) {
        if (s.monitor == nullptr) return false;
        work(s.monitor);
        return true;
    }
    auto handle = std::make_shared<job>();
    handle->work = &work;
    handle->monitor = &s.monitor;
    g_main_context_invoke_full(s.context, G_PRIORITY_DEFAULT, run_job, new job_handle(handle),
                               release_job);
    std::unique_lock lock(handle->mutex);
    handle->finished.wait(lock, [&] { return handle->done; });
    return handle->ran;
}

void volume_monitor_thread::wait_until(const std::function<bool()>& done) {
    while (!done()) g_main_context_iteration(state_->context, TRUE);
}

}  // namespace osb::platform
