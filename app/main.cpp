// kestrelview-server: the photo server as a program. The main thread runs the main loop; a
// signal thread turns SIGINT and SIGTERM into an orderly quit.
#include <pthread.h>
#include <signal.h>

#include <thread>

#include "app/app_delegate.h"
#include "app/credential_store.h"
#include "app/platform/desktop_notifier.h"
#include "app/settings_file.h"
#include "foundation/run_loop.h"
#include "server/process_request.h"
#include "server/server_log.h"

int main() {
    // Writes to a closed connection must fail, not end the process.
    ::signal(SIGPIPE, SIG_IGN);

    // Every thread started from here on inherits the blocked signals; only the signal thread
    // takes them.
    sigset_t quit_signals;
    sigemptyset(&quit_signals);
    sigaddset(&quit_signals, SIGINT);
    sigaddset(&quit_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &quit_signals, nullptr);

    osb::run_loop main_loop;
    std::thread signal_thread([&] {
        int received = 0;
        sigwait(&quit_signals, &received);
        osb::log_line(received == SIGINT ? "Interrupted: stopping" : "Terminated: stopping");
        main_loop.quit();
    });

    {
        AppDelegate::Services services;
        services.notifier = std::make_shared<osb::platform::desktop_notifier>();
        services.credentials = osb::open_credential_store();
        services.dataSource = osb::serve_desktop_data;
        services.settingsPath = osb::settings_file_path();
        if (services.settingsPath.empty()) {
            osb::log_line("No home folder is known: the settings cannot be found");
        }
        AppDelegate delegate(main_loop, std::move(services));
        main_loop.post([&] { delegate.applicationWillFinishLaunching(); });
        main_loop.run();
        delegate.applicationWillTerminate();
    }

    // The loop may also end without a signal: wake the signal thread so it can be joined.
    main_loop.quit();
    pthread_kill(signal_thread.native_handle(), SIGTERM);
    signal_thread.join();
    osb::log_line("Stopped");
    return 0;
}
