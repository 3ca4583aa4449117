// Starting and stopping a thread that runs a private GLib main context.
#include "foundation/platform/glib_context_thread.h"

#include <future>
#include <utility>

namespace osb::platform {

glib_context_thread::glib_context_thread(std::function<void()> start, std::function<void()> stop)
    : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
    std::promise<void> started;
    std::future<void> ready = started.get_future();
    thread_ = std::thread([this, start = std::move(start), stop = std::move(stop), &started] {
        g_main_context_push_thread_default(context_);
        start();
        id_ = std::this_thread::get_id();
        started.set_value();
        g_main_loop_run(loop_);
        stop();
        // What the stopped work queued goes before the context does.
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_pop_thread_default(context_);
    });
    ready.wait();
}

glib_context_thread::~glib_context_thread() {
    // From a source of the thread's context: a quit before the loop runs would be lost.
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);  // sources still queued are destroyed: their waiters wake
}

}  // namespace osb::platform
