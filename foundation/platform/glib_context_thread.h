// A thread of its own that runs a private GLib main context. GIO objects report on the context
// that was the thread's default when they were made, and are not safe to share between
// threads; so the owner makes and touches them on this thread, whether or not anyone
// dispatches GLib's global default context.
#pragma once

#include <glib.h>

#include <functional>
#include <thread>

namespace osb::platform {

class glib_context_thread {
  public:
    // Starts the thread and returns once start has run there, with the context as the thread's
    // default. After the loop quits, stop runs there, then what is still queued is dispatched.
    glib_context_thread(std::function<void()> start, std::function<void()> stop);
    // Quits the loop and joins the thread.
    ~glib_context_thread();
    glib_context_thread(const glib_context_thread&) = delete;
    glib_context_thread& operator=(const glib_context_thread&) = delete;

    GMainContext* context() const { return context_; }
    std::thread::id id() const { return id_; }

  private:
    GMainContext* context_;
    GMainLoop* loop_;
    std::thread thread_;
    std::thread::id id_;
};

}  // namespace osb::platform
