// The tray front end of a desktop session: a StatusNotifierItem (Ayatana AppIndicator) whose
// GTK 3 menu renders the status menu model row by row (title, enabled, check mark, key
// equivalent) and whose icon shows the model's activity frame; choosing a row calls the front
// end's actions, and a panel opening the menu has the model read afresh. While the model has a
// notice (the server cannot serve), row 1 shows it, the item asks for attention and its title
// says why. The item registers with the StatusNotifier watcher, or as soon as one appears. The
// splash and the port and login dialogs are GTK windows (platform/dialogs.h). GTK runs on the
// program's main loop: a timer of that loop dispatches GLib's main context, and re-renders what
// changed in the model. Everything here runs on the main loop's thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/control_socket.h"
#include "app/status_menu.h"
#include "foundation/run_loop.h"

namespace osb::platform {

// What the tray asks of the application (on the main loop).
class tray_actions {
  public:
    virtual ~tray_actions() = default;
    // A row's `ctl` command that needs no dialog: a switch, help-page, update, quit.
    virtual control_reply choose(const std::string& command) = 0;
    virtual int port(bool public_port) = 0;
    virtual control_reply save_port(bool public_port, const std::string& text) = 0;
    virtual std::string user_name() = 0;
    virtual control_reply save_login(const std::string& user_name, const std::string& password) = 0;
    // Whether the first server start has happened (the splash then shows its ready state, or
    // the model's notice while there is one).
    [[nodiscard]] virtual bool started() = 0;
    // The menu is about to show: the model re-reads what may have changed elsewhere.
    virtual void menu_will_open() = 0;
};

struct tray_options {
    std::string icons_folder;  // holds Status.svg, Status1.svg ... Status4.svg
    bool splash = true;        // show the start-up splash
};

class status_tray {
  public:
    // Where a display opens and a session bus answers, the tray (whether or not a
    // StatusNotifier watcher answers yet: the log says which); otherwise none, with one log
    // line saying the program runs headless.
    static std::unique_ptr<status_tray> open(run_loop& main_loop, const status_menu& model,
                                             tray_actions& actions, tray_options options);
    ~status_tray();
    status_tray(const status_tray&) = delete;
    status_tray& operator=(const status_tray&) = delete;

    // Re-renders the rows and the icon that differ from what is shown.
    void refresh();

    class impl;

  private:
    explicit status_tray(std::unique_ptr<impl> body);
    std::unique_ptr<impl> impl_;
};

// Whether the session bus names an owner of org.kde.StatusNotifierWatcher (within a second).
[[nodiscard]] bool status_notifier_watcher_present();

}  // namespace osb::platform
