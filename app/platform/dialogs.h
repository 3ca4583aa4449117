// The GTK windows of the tray front end: the start-up splash (`Splash`), the port dialogs
// (`CustomPortDialog`, its field ruled by OnlyIntegerValueFormatter) and the login dialog
// (`LoginDialog`, the password field hidden). Each window belongs to GTK while it is open; the
// objects here build it anew at every show and destroy it when they go. Main thread only.
#pragma once

#include <functional>
#include <string>

#include "app/control_socket.h"

typedef struct _GtkWidget GtkWidget;

namespace osb::platform {

class Splash {
  public:
    Splash() = default;
    ~Splash();
    Splash(const Splash&) = delete;
    Splash& operator=(const Splash&) = delete;

    // The window with "Kestrelview Server is now starting. Please wait." and a spinner.
    void show();
    // The ready state: the hint to use the tray icon and an "OK" button that closes the splash
    // for good. Later calls change nothing.
    void canBeHide();
    // In place of the ready state while the server cannot serve its clients: the notice (what
    // is wrong and what to choose) and "OK". A later canBeHide() shows the ready state.
    void showNotice(const std::string& notice);
    void hideSplash();
    [[nodiscard]] bool visible() const { return window_ != nullptr; }
    // The text the splash shows; "" once closed.
    std::string message() const;

  private:
    // The spinner gives way to "OK" (once) and the message becomes the text.
    void leaveStarting(const std::string& text);

    GtkWidget* window_ = nullptr;
    GtkWidget* box_ = nullptr;
    GtkWidget* message_ = nullptr;
    GtkWidget* spinner_ = nullptr;
    bool ready_ = false;
};

// Save hands over the field's text; a refused save (its reply not ok) shows the reply and
// keeps the dialog open; an accepted one closes it and shows the reply's last line
// ("You need to restart the server to apply this change.").
class CustomPortDialog {
  public:
    std::string title;
    std::string label;
    std::string defaultPort;
    std::function<control_reply(const std::string&)> saveBlock;

    CustomPortDialog() = default;
    ~CustomPortDialog();
    CustomPortDialog(const CustomPortDialog&) = delete;
    CustomPortDialog& operator=(const CustomPortDialog&) = delete;

    void show();
    void updateCustomPrivatePort();  // Save
    void cancelCustomPrivatePort();  // Cancel
    GtkWidget* field() const { return field_; }
    [[nodiscard]] bool visible() const { return window_ != nullptr; }

  private:
    GtkWidget* window_ = nullptr;
    GtkWidget* field_ = nullptr;
};

// The password field starts empty (only the password's digest is kept) and is hidden; an
// empty password is refused by the save.
class LoginDialog {
  public:
    std::string username;
    std::function<control_reply(const std::string&, const std::string&)> saveBlock;

    LoginDialog() = default;
    ~LoginDialog();
    LoginDialog(const LoginDialog&) = delete;
    LoginDialog& operator=(const LoginDialog&) = delete;

    void show();
    void updateUsernamePassword();  // Save
    void cancelUsernamePassword();  // Cancel
    GtkWidget* userField() const { return user_; }
    GtkWidget* passwordField() const { return password_; }
    [[nodiscard]] bool visible() const { return window_ != nullptr; }

  private:
    GtkWidget* window_ = nullptr;
    GtkWidget* user_ = nullptr;
    GtkWidget* password_ = nullptr;
};

}  // namespace osb::platform
