#include "app/platform/file_watch.h"

#include <gio/gio.h>

#include <future>
#include <thread>

#include "foundation/log.h"
#include "foundation/platform/glib_owners.h"

namespace osb::platform {

struct file_watch::state {
    std::function<void()> changed;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::vector<std::unique_ptr<GFileMonitor, object_unref>> monitors;
    std::thread thread;

    static void on_change(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer self) {
        // The hints that follow a change say nothing new.
        if (event == G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT) return;
        static_cast<state*>(self)->changed();
    }

    void watch(const std::string& path) {
        std::unique_ptr<GFile, object_unref> file(g_file_new_for_path(path.c_str()));
        GError* raw = nullptr;
        GFileMonitor* monitor =
            g_file_monitor(file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, &raw);
        glib_error error(raw);
        if (!monitor) {
            osb::log(osb::log_level::warning, "app",
                     "Changes to " + path +
                         " are not watched: " + (error ? error->message : "no file monitor"));
            return;
        }
        g_signal_connect(monitor, "changed", G_CALLBACK(&state::on_change), this);
        monitors.emplace_back(monitor);
    }
};

file_watch::file_watch(std::vector<std::string> paths, std::function<void()> changed)
    : state_(std::make_unique<state>()) {
    state_->changed = std::move(changed);
    state_->context = g_main_context_new();
    state_->loop = g_main_loop_new(state_->context, FALSE);
    std::promise<void> watching;
    std::future<void> ready = watching.get_future();
    state* s = state_.get();
    s->thread = std::thread([s, paths = std::move(paths), &watching] {
        // Monitors report on the context that is the thread's default when they are made.
        g_main_context_push_thread_default(s->context);
        for (const std::string& path : paths) s->watch(path);
        watching.set_value();
        g_main_loop_run(s->loop);
        for (auto& monitor : s->monitors) g_file_monitor_cancel(monitor.get());
        s->monitors.clear();
        // What the cancelled monitors queued goes before the context does.
        while (g_main_context_iteration(s->context, FALSE)) {
        }
        g_main_context_pop_thread_default(s->context);
    });
    ready.wait();
}

file_watch::~file_watch() {
    // Quit from a source of the loop's own context, so it cannot be missed before the run.
    g_main_context_invoke(
        state_->context,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        state_->loop);
    state_->thread.join();
    g_main_loop_unref(state_->loop);
    g_main_context_unref(state_->context);
}

}  // namespace osb::platform
