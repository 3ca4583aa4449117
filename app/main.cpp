// kestrelview-server [--verbose]: the photo server as a program (--verbose shows the log's
// debug lines), `kestrelview-server --version`, and `kestrelview-server ctl ...`, which drives
// the running one. The main thread
// runs the main loop; a signal thread turns SIGINT and SIGTERM into the orderly quit; the
// control socket's thread hands each command to the main loop, and the disk monitor its reports
// of cards that come and go.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>

#include "app/app_delegate.h"
#include "app/app_version.h"
#include "app/control_client.h"
#include "app/control_commands.h"
#include "app/control_socket.h"
#include "app/credential_store.h"
#include "app/platform/autostart_entry.h"
#include "app/platform/avahi_publisher.h"
#include "app/platform/browser_pages.h"
#include "app/platform/command_runner.h"
#include "app/platform/curl_fetcher.h"
#include "app/platform/delegate_tray_actions.h"
#include "app/platform/desktop_notifier.h"
#include "app/platform/installed_program.h"
#include "app/platform/nat_port_mapper.h"
#include "app/platform/runtime_folder.h"
#include "app/platform/status_tray.h"
#include "app/platform/systemd_user_unit.h"
#include "app/private_files.h"
#include "app/settings_file.h"
#include "foundation/envelope.h"
#include "foundation/file_place.h"
#include "foundation/heap_rest.h"
#include "foundation/log.h"
#include "foundation/notifications.h"
#include "foundation/platform/gio_disk_monitor.h"
#include "foundation/platform/xdg_dirs.h"
#include "foundation/run_loop.h"
#include "imaging/raw/raw_workers.h"
#include "server/serve_desktop_data.h"

namespace {

std::unique_ptr<osb::port_mapper> make_mapper(const osb::app_settings& settings) {
    osb::platform::nat_port_mapper::options options;
    options.gateway = settings.nat_gateway;
    return std::make_unique<osb::platform::nat_port_mapper>(options);
}

// Start at login: an XDG autostart entry in a graphical session, else the systemd user unit;
// both run the installed program.
std::unique_ptr<osb::login_items> make_login_items() {
    if (!osb::platform::has_display()) {
        return std::make_unique<osb::platform::systemd_user_unit>(
            std::make_shared<osb::platform::spawn_runner>(),
            osb::platform::xdg_config_home(osb::platform::home_folder()));
    }
    return std::make_unique<osb::platform::autostart_entry>(
        osb::platform::autostart_folder(),
        osb::platform::program_to_start(osb::platform::installed_program_path(),
                                        osb::platform::own_program_path()));
}

// KESTRELVIEW_LISTEN_PORT, a port number (0: a free port, which the log line "Serving on port"
// tells), has the server listen there rather than on the private port of the settings, so that
// tests running side by side never meet on a port. None when unset or not a port.
std::optional<int> listen_port_override() {
    const char* text = std::getenv("KESTRELVIEW_LISTEN_PORT");
    if (!text) return std::nullopt;
    const std::string_view value(text);
    int port = -1;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
    if (error != std::errc() || end != value.data() + value.size() || port < 0 || port > 65535) {
        osb::log(osb::log_level::warning, "app",
                 "KESTRELVIEW_LISTEN_PORT is not a port number: the private port is used");
        return std::nullopt;
    }
    return port;
}

// The single-copy check: the lock on the runtime folder, held for the life of the result;
// none, after the notice on standard error, when another copy holds it.
std::unique_ptr<osb::platform::instance_lock> deduplicateRunningInstances(
    const std::string& runtime) {
    auto lock = std::make_unique<osb::platform::instance_lock>(runtime + "/lock");
    if (lock->held()) return lock;
    std::fputs(
        "Another copy of Kestrelview Server is already running.\n"
        "This copy will now quit.\n",
        stderr);
    return nullptr;
}

int serve() {
    // Decoded pictures come and go: their buffers are reused during a burst and go back to
    // the system when the data thread rests (before any thread has a heap of its own).
    osb::share_one_heap();
    std::string runtime = osb::platform::runtime_folder_path();
    if (!osb::make_private_folder(runtime)) {
        osb::log(osb::log_level::error, "app",
                 "The runtime folder " + runtime + " cannot be made private");
        return 1;
    }
    std::unique_ptr<osb::platform::instance_lock> lock = deduplicateRunningInstances(runtime);
    if (!lock) return 1;
    // Every thread started from here on (the raw workers' watch among them) inherits the
    // blocked signals; only the signal thread takes them.
    sigset_t quit_signals;
    sigemptyset(&quit_signals);
    sigaddset(&quit_signals, SIGINT);
    sigaddset(&quit_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &quit_signals, nullptr);
    // Edits a run before did not finish (a sidecar moved aside, a temporary) are settled first.
    (void)osb::settle_unfinished_placements();
    // LibRaw runs in worker processes; the first starts before the first raw file comes.
    pix::start_raw_workers();

    osb::run_loop main_loop;
    std::atomic<bool> ending{false};
    std::thread signal_thread([&] {
        int received = 0;
        sigwait(&quit_signals, &received);
        if (!ending) {
            osb::log(osb::log_level::info, "app",
                     received == SIGINT ? "Interrupted: stopping" : "Terminated: stopping");
        }
        main_loop.quit();
    });

    {
        AppDelegate::Services services;
        services.notifier = std::make_shared<osb::platform::desktop_notifier>();
        services.credentials = osb::open_credential_store();
        services.dataSource = osb::serve_desktop_data;
        services.settingsPath = osb::settings_file_path();
        if (services.settingsPath.empty()) {
            osb::log(osb::log_level::warning, "app",
                     "No home folder is known: the settings cannot be found");
        }
        services.makeMapper = make_mapper;
        services.publisher = std::make_unique<osb::platform::avahi_publisher>();
        services.fetcher = std::make_shared<osb::platform::curl_fetcher>();
        services.loginItems = make_login_items();
        services.pages = std::make_unique<osb::platform::browser_pages>();
        services.listenPort = listen_port_override();
        AppDelegate delegate(main_loop, std::move(services));

        osb::control_server control(main_loop, [&](const osb::control_request& words) {
            return osb::run_control_command(delegate, words);
        });
        if (!control.listen(osb::control_socket_path())) {
            osb::log(osb::log_level::warning, "app",
                     "The control socket " + osb::control_socket_path() +
                         " cannot be opened: `kestrelview-server ctl` will not reach this copy");
        }
        // The tray where a desktop session answers; headless, `ctl` alone renders the menu.
        osb::platform::delegate_tray_actions tray_actions(delegate);
        std::unique_ptr<osb::platform::status_tray> tray = osb::platform::status_tray::open(
            main_loop, delegate.menu(), tray_actions, {osb::platform::icons_folder(), true});
        // Cards and disks that are inserted or removed reach the volume delegates on the main
        // loop; without a volume monitor (logged) the program goes on without them.
        osb::platform::gio_disk_monitor disks(main_loop);
        (void)osb::register_disk_callbacks(disks);
        // The loop has not run yet, so the task is queued.
        (void)main_loop.post([&] { delegate.applicationWillFinishLaunching(); });
        {
            // Envelopes from worker threads are delivered here while the loop runs.
            osb::main_loop_registration as_main_loop(main_loop);
            // The loop is new, so it runs.
            (void)main_loop.run();
        }
        // A raw job still running ends now, so the data thread is free for the quit.
        pix::stop_raw_workers();
        tray.reset();
        // The loop has quit: commands still arriving are dropped, so the control thread can be
        // joined before the quit sequence runs.
        control.stop();
        delegate.applicationWillTerminate();
    }

    // The loop may also end without a signal: wake the signal thread so it can be joined.
    ending = true;
    pthread_kill(signal_thread.native_handle(), SIGTERM);
    signal_thread.join();
    osb::log(osb::log_level::info, "app", "Stopped");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Writes to a closed connection must fail, not end the process.
    ::signal(SIGPIPE, SIG_IGN);
    if (argc >= 2 && std::strcmp(argv[1], "ctl") == 0) {
        return osb::run_control_client(std::vector<std::string>(argv + 2, argv + argc));
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Kestrelview Server %s (%s)\n", osb::app_short_version, osb::app_build_version);
        return 0;
    }
    // --verbose shows the debug lines of the log: per-file timings and traces.
    if (argc == 2 && std::strcmp(argv[1], "--verbose") == 0) {
        osb::set_log_threshold(osb::log_level::debug);
    } else if (argc >= 2) {
        std::fprintf(stderr,
                     "usage: kestrelview-server [--verbose | --version | ctl COMMAND ...]\n");
        return 2;
    }
    return serve();
}
