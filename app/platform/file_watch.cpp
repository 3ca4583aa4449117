#include "app/platform/file_watch.h"

#include <gio/gio.h>

#include <optional>

#include "foundation/log.h"
#include "foundation/platform/glib_context_thread.h"
#include "foundation/platform/glib_owners.h"

namespace osb::platform {

struct file_watch::state {
    std::function<void()> changed;
    std::vector<std::unique_ptr<GFileMonitor, object_unref>> monitors;
    std::optional<glib_context_thread> thread;  // last: ends before the rest goes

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
    state* s = state_.get();
    s->thread.emplace(
        [s, &paths] {
            // Monitors report on the context that is the thread's default when they are made.
            for (const std::string& path : paths) s->watch(path);
        },
        [s] {
            // What the cancelled monitors queued is dispatched next, before the context goes.
            for (auto& monitor : s->monitors) g_file_monitor_cancel(monitor.get());
            s->monitors.clear();
        });
}

file_watch::~file_watch() = default;

}  // namespace osb::platform
