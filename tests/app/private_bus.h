// A private D-Bus daemon for one test (dbus-daemon with the session configuration, listening on
// a socket in a temporary folder), and a GDBus connection to it served on a thread of its own,
// so a test can export stand-ins of desktop services (an Avahi daemon, a StatusNotifier
// watcher) while the code under test talks to them.
#pragma once

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "foundation/platform/glib_context_thread.h"
#include "tests/foundation/folder_fixture.h"

extern char** environ;

namespace osb::test {

class private_bus {
  public:
    private_bus() {
        address_ = "unix:path=" + folder_.path() + "/bus";
        std::string config = "--config-file=/usr/share/dbus-1/session.conf";
        std::string address = "--address=" + address_;
        char program[] = "dbus-daemon";
        char nofork[] = "--nofork";
        char* argv[] = {program, nofork, config.data(), address.data(), nullptr};
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "dbus-daemon", &quiet, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&quiet);
        // Up when its socket is there (bounded).
        const std::string socket = folder_.path() + "/bus";
        for (int i = 0; i < 500 && pid_ > 0; ++i) {
            struct stat info;
            if (::stat(socket.c_str(), &info) == 0) {
                up_ = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~private_bus() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    private_bus(const private_bus&) = delete;
    private_bus& operator=(const private_bus&) = delete;

    bool up() const { return up_; }
    const std::string& address() const { return address_; }

  private:
    temp_folder folder_;
    std::string address_;
    pid_t pid_ = -1;
    bool up_ = false;
};

// A connection to the bus whose callbacks run on a thread of its own (its own main context).
// `serve` runs there once connected, before the loop; `stop` runs there when the loop ends,
// before the connection is closed (the bus then tells everyone its names are gone).
class bus_thread {
  public:
    bus_thread(const std::string& address, std::function<void(GDBusConnection*)> serve,
               std::function<void(GDBusConnection*)> stop = {})
        : stop_(std::move(stop)),
          thread_(
              [this, &address, &serve] {
                  GError* error = nullptr;
                  connection_ = g_dbus_connection_new_for_address_sync(
                      address.c_str(),
                      static_cast<GDBusConnectionFlags>(
                          G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                      nullptr, nullptr, &error);
                  if (error) g_error_free(error);
                  if (connection_) serve(connection_);
              },
              [this] {
                  if (!connection_) return;
                  if (stop_) stop_(connection_);
                  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
                  g_object_unref(connection_);
              }),
          context_(thread_.context()) {}
    bus_thread(const bus_thread&) = delete;
    bus_thread& operator=(const bus_thread&) = delete;

    bool connected() const { return connection_ != nullptr; }
    // Runs the function on the bus thread and waits for it.
    void run(std::function<void(GDBusConnection*)> fn) {
        std::promise<void> done;
        struct call {
            std::function<void(GDBusConnection*)>* fn;
            GDBusConnection* connection;
            std::promise<void>* done;
        } c{&fn, connection_, &done};
        g_main_context_invoke(
            context_,
            [](gpointer data) -> gboolean {
                auto* c = static_cast<call*>(data);
                (*c->fn)(c->connection);
                c->done->set_value();
                return G_SOURCE_REMOVE;
            },
            &c);
        done.get_future().wait();
    }

  private:
    std::function<void(GDBusConnection*)> stop_;
    GDBusConnection* connection_ = nullptr;  // made and closed on the thread
    platform::glib_context_thread thread_;  // ends before the two above
    GMainContext* context_;
};

}  // namespace osb::test
