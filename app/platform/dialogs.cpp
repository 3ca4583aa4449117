/*
 * Builds the GTK windows for the splash, the port dialog and the login dialog, with shared helpers
 * for the window, the labels, a Save/Cancel row and an integer-only entry. Each class keeps raw
 * pointers to its widgets. A destroy handler clears the window pointer when GTK closes the window,
 * and the hide or cancel methods destroy the window and clear every pointer, so show() can build a
 * new one. Save handlers pass the field text to saveBlock and show the last line of its reply in a
 * message window.
 */
#include "app/platform/dialogs.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <string>

#include "app/only_integer_formatter.h"

namespace osb::platform {

namespace {

constexpr int window_width = 360;
constexpr int window_height = 120;

// With closable false, as for the splash, the window has no close button and ends only through OK
// or hideSplash.
GtkWidget* new_window(const std::string& title, bool closable) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), window_width, window_height);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_deletable(GTK_WINDOW(window), closable);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_container_set_border_width(GTK_CONTAINER(window), 10);
    return window;
}

// Clears the owner's pointer when GTK destroys the window (its close button included).
void forget_on_destroy(GtkWidget* window, GtkWidget** slot) {
    // The slot is a member of the owning object, whose destructor destroys the window, so the slot
    // outlives this handler.
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer slot) {
                         *static_cast<GtkWidget**>(slot) = nullptr;
                     }),
                     slot);
}

// A non-modal message window (a nested loop would stop the program's main loop).
void tell(GtkWidget* parent, GtkMessageType type, const std::string& title,
          const std::string& text) {
    // "%s" keeps the title from being read as a format. With a parent, the message is destroyed
    // along with its dialog.
    GtkWidget* message = gtk_message_dialog_new(parent ? GTK_WINDOW(parent) : nullptr,
                                                GTK_DIALOG_DESTROY_WITH_PARENT, type,
                                                GTK_BUTTONS_OK, "%s", title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(message), "%s", text.c_str());
    // Any response, OK or closing, destroys the message, because nothing else holds it.
    g_signal_connect(message, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show_all(message);
}

// For "Saved.\nYou need to restart the server to apply this change.\n" the trailing newline is
// dropped and the text after the remaining one is returned. Text with no newline comes back whole,
// and "" stays "".
std::string last_line(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    std::string::size_type line = text.rfind('\n');
    return line == std::string::npos ? text : text.substr(line + 1);
}

GtkWidget* field_label(const std::string& text) {
    GtkWidget* widget = gtk_label_new(text.c_str());
    // Right-aligned so the label sits against its field.
    gtk_label_set_xalign(GTK_LABEL(widget), 1.0f);
    gtk_widget_set_size_request(widget, 100, 25);
    return widget;
}

// Save and Cancel at the bottom right.
GtkWidget* buttons(GCallback save, GCallback cancel, gpointer owner) {
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
    GtkWidget* save_button = gtk_button_new_with_label("Save");
    GtkWidget* cancel_button = gtk_button_new_with_label("Cancel");
    gtk_widget_set_size_request(save_button, 90, 25);
    gtk_widget_set_size_request(cancel_button, 90, 25);
    g_signal_connect_swapped(save_button, "clicked", save, owner);
    g_signal_connect_swapped(cancel_button, "clicked", cancel, owner);
    // pack_end places the first item packed at the far right, so Save ends up to the right of
    // Cancel.
    gtk_box_pack_end(GTK_BOX(row), save_button, FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(row), cancel_button, FALSE, FALSE, 0);
    return row;
}

// OnlyIntegerValueFormatter on a field: an insertion that would break the rule beeps and is
// refused.
void rule_as_integer(GtkWidget* field) {
    g_signal_connect(
        field, "insert-text",
        G_CALLBACK(+[](GtkEditable* editable, const gchar* text, gint length, gint* position,
                       gpointer) {
            // The check runs on the text as it would read after the insertion, not on the inserted
            // piece alone.
            std::string now = gtk_entry_get_text(GTK_ENTRY(editable));
            // A negative length means the text is NUL-terminated.
            std::string inserted(text, length < 0 ? std::char_traits<char>::length(text)
                                                  : static_cast<std::size_t>(length));
            // Clamped to the text's end. Inserting "3" at 1 into "12" checks "132".
            std::size_t at = std::min<std::size_t>(static_cast<std::size_t>(*position), now.size());
            now.insert(at, inserted);
            if (!OnlyIntegerValueFormatter::isPartialStringValid(now)) {
                gtk_widget_error_bell(GTK_WIDGET(editable));
                // Stopping the emission keeps the default handler from inserting the text.
                g_signal_stop_emission_by_name(editable, "insert-text");
            }
        }),
        nullptr);
}

}  // namespace

Splash::~Splash() {
    // Destroys the window so no GTK callback holding this object's pointer can run after it is
    // gone.
    hideSplash();
}

void Splash::show() {
    // While a splash is open, a second show() does nothing, not even bring it forward.
    if (window_) return;
    window_ = new_window("Kestrelview Server", false);
    forget_on_destroy(window_, &window_);
    box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
    message_ = gtk_label_new("Kestrelview Server is now starting. Please wait.");
    gtk_label_set_line_wrap(GTK_LABEL(message_), TRUE);
    gtk_label_set_justify(GTK_LABEL(message_), GTK_JUSTIFY_CENTER);
    spinner_ = gtk_spinner_new();
    gtk_spinner_start(GTK_SPINNER(spinner_));
    gtk_box_pack_start(GTK_BOX(box_), message_, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box_), spinner_, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window_), box_);
    gtk_widget_show_all(window_);
    gtk_window_present(GTK_WINDOW(window_));
}

void Splash::canBeHide() {
    // With no window this does nothing. After a first call it does nothing until showNotice clears
    // ready_.
    if (!window_ || ready_) return;
    ready_ = true;
    leaveStarting("Click on the Kestrelview icon in the top Menu Bar to customize the server.");
}

void Splash::showNotice(const std::string& notice) {
    if (!window_) return;
    // Cleared so that a later canBeHide() replaces the notice with the ready hint.
    ready_ = false;
    leaveStarting(notice);
}

std::string Splash::message() const {
    return message_ ? gtk_label_get_text(GTK_LABEL(message_)) : std::string();
}

void Splash::leaveStarting(const std::string& text) {
    gtk_label_set_text(GTK_LABEL(message_), text.c_str());
    // A null spinner also means the OK button already exists, so later calls only change the text.
    if (!spinner_) return;  // the spinner and "OK" have made way already
    gtk_widget_destroy(spinner_);
    spinner_ = nullptr;
    GtkWidget* ok = gtk_button_new_with_label("OK");
    gtk_widget_set_size_request(ok, 90, 25);
    gtk_widget_set_halign(ok, GTK_ALIGN_CENTER);
    g_signal_connect_swapped(
        ok, "clicked", G_CALLBACK(+[](gpointer self) { static_cast<Splash*>(self)->hideSplash(); }),
        this);
    gtk_box_pack_end(GTK_BOX(box_), ok, FALSE, FALSE, 0);
    // Shows the new button, which would otherwise stay hidden.
    gtk_widget_show_all(window_);
}

void Splash::hideSplash() {
    if (window_) gtk_widget_destroy(window_);
    // The children go with the window, so all four pointers are cleared; window_ may already be
    // null through the destroy handler.
    window_ = box_ = message_ = spinner_ = nullptr;
}

CustomPortDialog::~CustomPortDialog() {
    cancelCustomPrivatePort();
}

void CustomPortDialog::show() {
    // Brings the open dialog forward instead of building a second one.
    if (window_) {
        gtk_window_present(GTK_WINDOW(window_));
        return;
    }
    window_ = new_window(title, true);
    forget_on_destroy(window_, &window_);
    GtkWidget* rows = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
    GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
    field_ = gtk_entry_new();
    gtk_widget_set_size_request(field_, 225, 25);
    gtk_entry_set_text(GTK_ENTRY(field_), defaultPort.c_str());
    // The rule is connected after the default is filled in, so the default text is not checked
    // against it.
    rule_as_integer(field_);
    gtk_box_pack_start(GTK_BOX(line), field_label(label), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(line), field_, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(rows), line, FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(rows),
                     buttons(G_CALLBACK(+[](gpointer self) {
                                 static_cast<CustomPortDialog*>(self)->updateCustomPrivatePort();
                             }),
                             G_CALLBACK(+[](gpointer self) {
                                 static_cast<CustomPortDialog*>(self)->cancelCustomPrivatePort();
                             }),
                             this),
                     FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window_), rows);
    gtk_widget_show_all(window_);
    gtk_window_present(GTK_WINDOW(window_));
}

void CustomPortDialog::updateCustomPrivatePort() {
    if (!window_) return;
    std::string text = gtk_entry_get_text(GTK_ENTRY(field_));
    // Without a saveBlock the save is refused with "Not saved."
    control_reply reply = saveBlock ? saveBlock(text) : control_reply{false, "Not saved.\n"};
    if (!reply.ok) {
        // The error message is parented to the dialog, which stays open with its text for another
        // try.
        tell(window_, GTK_MESSAGE_ERROR, title, last_line(reply.text));
        return;
    }
    // The dialog closes first, so the unparented info message outlives it.
    cancelCustomPrivatePort();
    tell(nullptr, GTK_MESSAGE_INFO, title, last_line(reply.text));
}

void CustomPortDialog::cancelCustomPrivatePort() {
    if (window_) gtk_widget_destroy(window_);
    window_ = field_ = nullptr;
}

LoginDialog::~LoginDialog() {
    cancelUsernamePassword();
}

void LoginDialog::show() {
    if (window_) {
        gtk_window_present(GTK_WINDOW(window_));
        return;
    }
    window_ = new_window("Authentification", true);
    forget_on_destroy(window_, &window_);
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 5);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 10);
    user_ = gtk_entry_new();
    // Only the user name is filled in.
    gtk_entry_set_text(GTK_ENTRY(user_), username.c_str());
    password_ = gtk_entry_new();
    gtk_entry_set_visibility(GTK_ENTRY(password_), FALSE);
    gtk_entry_set_input_purpose(GTK_ENTRY(password_), GTK_INPUT_PURPOSE_PASSWORD);
    gtk_widget_set_size_request(user_, 225, 25);
    gtk_widget_set_size_request(password_, 225, 25);
    gtk_grid_attach(GTK_GRID(grid), field_label("User Name:"), 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), user_, 1, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), field_label("password:"), 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), password_, 1, 1, 1, 1);
    // The button row spans both columns under the two fields.
    gtk_grid_attach(GTK_GRID(grid),
                    buttons(G_CALLBACK(+[](gpointer self) {
                                static_cast<LoginDialog*>(self)->updateUsernamePassword();
                            }),
                            G_CALLBACK(+[](gpointer self) {
                                static_cast<LoginDialog*>(self)->cancelUsernamePassword();
                            }),
                            this),
                    0, 2, 2, 1);
    gtk_container_add(GTK_CONTAINER(window_), grid);
    gtk_widget_show_all(window_);
    gtk_window_present(GTK_WINDOW(window_));
}

void LoginDialog::updateUsernamePassword() {
    if (!window_) return;
    std::string user = gtk_entry_get_text(GTK_ENTRY(user_));
    std::string password = gtk_entry_get_text(GTK_ENTRY(password_));
    control_reply reply =
        saveBlock ? saveBlock(user, password) : control_reply{false, "Not saved.\n"};
    // The typed password does not outlive the save in the field.
    gtk_entry_set_text(GTK_ENTRY(password_), "");
    // On refusal the user name stays, but the password must be typed again.
    if (!reply.ok) {
        tell(window_, GTK_MESSAGE_ERROR, "Username and Password", last_line(reply.text));
        return;
    }
    // Unlike the port dialog, an accepted save closes without a message.
    cancelUsernamePassword();
}

void LoginDialog::cancelUsernamePassword() {
    if (window_) gtk_widget_destroy(window_);
    // Clears all three pointers, since the fields went with the window.
    window_ = user_ = password_ = nullptr;
}

}  // namespace osb::platform
