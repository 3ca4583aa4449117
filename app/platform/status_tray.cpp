/*
 * Shows the status menu as a StatusNotifier tray item through AppIndicator, with a GTK menu
 * mirrored to panels over D-Bus. open checks for a display, GTK and the session bus. build then
 * makes one GTK item per model row, the indicator, and a watch on the watcher's name, and starts a
 * repeating timer on the program's run loop. That timer dispatches GLib's main context and
 * refreshes, so GTK and D-Bus work happens inside the program's own loop. refresh copies only what
 * changed in the model to the widgets, tooltip, status and icon; choosing an item opens a dialog
 * or hands its command to tray_actions.
 */
#include "app/platform/status_tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <array>

#include "app/platform/dialogs.h"
#include "app/platform/systemd_user_unit.h"
#include "foundation/log.h"
#include "foundation/platform/glib_owners.h"

namespace osb::platform {

namespace {

using namespace std::chrono_literals;

// How often GLib's main context is dispatched from the program's main loop.
constexpr auto pump_interval = 15ms;

// The bus name a panel's watcher owns; build follows it for the log.
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* item_title = "Kestrelview Server";

// AppIndicator without its fallback: while no StatusNotifier watcher answers, the stock class
// puts up a GtkStatusIcon, whose icon-theme handling reads freed memory when a watcher then
// appears. The item waits for a watcher instead.
struct KvIndicator {
    // The parent instance struct comes first, as GObject derivation requires.
    AppIndicator parent;
};
struct KvIndicatorClass {
    AppIndicatorClass parent_class;
};
// Registers KvIndicator as a subtype of AppIndicator; class_init runs once, when the type is first
// used.
G_DEFINE_TYPE(KvIndicator, kv_indicator, APP_INDICATOR_TYPE)
void kv_indicator_class_init(KvIndicatorClass* klass) {
    AppIndicatorClass* base = APP_INDICATOR_CLASS(klass);
    // With these hooks null, AppIndicator has no fallback to call while no watcher answers.
    base->fallback = nullptr;
    base->unfallback = nullptr;
}
void kv_indicator_init(KvIndicator*) {}

}  // namespace

class status_tray::impl {
  public:
    impl(run_loop& loop, const status_menu& model, tray_actions& actions, tray_options options,
         GDBusConnection* bus)
        : loop_(loop), model_(model), actions_(actions), options_(std::move(options)), bus_(bus) {
    }

    ~impl() {
        // The pump is cancelled first so no refresh touches a half-destroyed indicator; then the
        // name watch and the handlers that point at this are dropped before the objects go.
        if (pump_) loop_.cancel_timer(pump_);
        if (watch_) g_bus_unwatch_name(watch_);
        if (root_) g_signal_handlers_disconnect_by_data(root_.get(), this);
        if (indicator_) {
            g_signal_handlers_disconnect_by_data(indicator_, this);
            // Passive withdraws the item from panels before the last reference is released.
            app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
            g_object_unref(indicator_);
        }
        if (menu_) {
            // Destroying the menu tears it down; the unref then releases the reference taken by
            // g_object_ref_sink in build.
            gtk_widget_destroy(menu_);
            g_object_unref(menu_);
        }
        dispatch();  // lets GTK and D-Bus finish what the teardown queued
    }

    void build() {
        menu_ = gtk_menu_new();
        // Sinks the floating reference so this object owns the menu.
        g_object_ref_sink(menu_);
        g_signal_connect_swapped(
            menu_, "show",
            G_CALLBACK(+[](gpointer self) { static_cast<impl*>(self)->menuWillOpen(); }), this);
        for (std::size_t row = 0; row < status_menu::row_count; ++row) {
            const menu_row& model_row = model_.at(row);
            GtkWidget* item = model_row.separator   ? gtk_separator_menu_item_new()
                              : model_row.checkable ? gtk_check_menu_item_new_with_label("")
                                                    : gtk_menu_item_new_with_label("");
            // Each row's handle sits at a fixed address in handles_, which lives as long as impl
            // and is passed to the activate signal so the handler knows its row.
            handles_[row] = {this, row};
            if (!model_row.separator) {
                // The unary plus turns the captureless lambda into a plain function pointer for
                // G_CALLBACK.
                g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                                     auto* handle = static_cast<row_handle*>(data);
                                     handle->tray->chosen(handle->row);
                                 }),
                                 &handles_[row]);
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
            items_[row] = item;
        }
        gtk_widget_show_all(menu_);
        // The subclass type is made directly so the null fallback hooks apply. The icon theme path
        // points at the icons folder, so the icon name "Status" resolves to Status.svg there.
        indicator_ = APP_INDICATOR(g_object_new(
            kv_indicator_get_type(), "id", "kestrelview-server", "category", "ApplicationStatus",
            "icon-name", "Status", "icon-theme-path", options_.icons_folder.c_str(), nullptr));
        app_indicator_set_attention_icon_full(indicator_, "StatusAttention", item_title);
        g_signal_connect(indicator_, "connection-changed",
                         G_CALLBACK(+[](AppIndicator*, gboolean connected, gpointer self) {
                             static_cast<impl*>(self)->connectionChanged(connected);
                         }),
                         this);
        app_indicator_set_menu(indicator_, GTK_MENU(menu_));
        // Must follow app_indicator_set_menu, because the D-Bus menu server and its root come from
        // the menu set there.
        hookMenuServer();
        // Forced, because shown_'s defaults could equal the model and leave widgets unset.
        refresh(true);
        // The item registers with the watcher now, or as soon as one appears (AppIndicator
        // follows the watcher's name); the name is followed here too, for the log.
        watch_ = g_bus_watch_name_on_connection(
            bus_.get(), watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
            +[](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
                static_cast<impl*>(self)->watcherPresent(true);
            },
            +[](GDBusConnection*, const gchar*, gpointer self) {
                static_cast<impl*>(self)->watcherPresent(false);
            },
            this, nullptr);
        if (options_.splash) splash_.show();
        // A repeating timer; GLib's pending work is dispatched only by this pump and by the
        // destructor.
        pump_ = loop_.add_timer(pump_interval, true, [this] { pump(); });
    }

    void refresh(bool all = false) {
        // While this is set, activate signals raised by gtk_check_menu_item_set_active are ignored
        // by chosen.
        updating_ = true;
        for (std::size_t row = 0; row < status_menu::row_count; ++row) {
            const menu_row& now = model_.at(row);
            if (now.separator) continue;
            menu_row& shown = shown_[row];
            const std::string& title = model_.shown_title(row);
            // shown_title can differ from the row's own title, so the comparison uses it, and it
            // is what gets stored in shown below.
            if (all || title != shown.title)
                gtk_menu_item_set_label(GTK_MENU_ITEM(items_[row]), title.c_str());
            if (all || now.enabled != shown.enabled || now.command != shown.command)
                gtk_widget_set_sensitive(items_[row], now.enabled && !now.command.empty());
            if (now.checkable && (all || now.checked != shown.checked))
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(items_[row]), now.checked);
            shown = now;
            shown.title = title;
        }
        updating_ = false;
        // While the server cannot serve, the item asks for attention and its title (the
        // tooltip of the panels) says why.
        const std::string& notice = model_.notice();
        if (all || notice != shown_notice_) {
            const std::string title =
                notice.empty() ? std::string(item_title) : std::string(item_title) + ": " + notice;
            app_indicator_set_title(indicator_, title.c_str());
            app_indicator_set_status(indicator_, notice.empty() ? APP_INDICATOR_STATUS_ACTIVE
                                                                : APP_INDICATOR_STATUS_ATTENTION);
            shown_notice_ = notice;
        }
        const std::string& image = model_.icon().image();
        // The icon name is resolved in the icon theme path given at build.
        if (all || image != shown_icon_) {
            app_indicator_set_icon_full(indicator_, image.c_str(), item_title);
            shown_icon_ = image;
        }
    }

    void menuWillOpen() {
        actions_.menu_will_open();
        refresh();
    }

  private:
    struct row_handle {
        impl* tray = nullptr;
        std::size_t row = 0;
    };

    // Runs what GLib has ready (bounded, so the main loop's own tasks go on).
    static void dispatch() {
        // Handles at most 100 ready sources per call, without blocking.
        for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
        }
    }

    void pump() {
        dispatch();
        // started() is asked on every tick; showStarted then follows the notice.
        if (actions_.started()) showStarted();
        refresh();
    }

    // After a server start the splash shows the ready state, or the notice while the server
    // cannot serve its clients.
    void showStarted() {
        const std::string& notice = model_.notice();
        if (notice.empty()) {
            if (!told_ready_) {
                told_ready_ = true;
                osb::log(osb::log_level::info, "app",
                         "Click on the Kestrelview icon in the top Menu Bar to customize the "
                         "server.");
            }
            // The splash is released only once the notice is empty.
            splash_.canBeHide();
            splash_notice_.clear();
        } else if (notice != splash_notice_) {
            splash_notice_ = notice;
            splash_.showNotice(notice);
        }
    }

    // The menu as the D-Bus menu server shows it to panels. A panel opening it sends
    // AboutToShow for the root and then an "opened" event; either has the model read afresh
    // what may have changed elsewhere. The rows' key equivalents go to their items' "shortcut"
    // property, with Control as the menus' modifier.
    void hookMenuServer() {
        GObject* server = nullptr;
        // The menu server exists only after the menu is set; when it or its root is missing, no
        // shortcuts or open hooks are installed.
        g_object_get(indicator_, "dbus-menu-server", &server, nullptr);
        if (!server) return;
        GObject* root = nullptr;
        g_object_get(server, DBUSMENU_SERVER_PROP_ROOT_NODE, &root, nullptr);
        // g_object_get returned new references; the server's is released at once, and the root's
        // is kept in root_.
        g_object_unref(server);
        if (!root) return;
        root_.reset(root);
        std::size_t row = 0;
        // Children are matched to model rows by position, separators included, and no further than
        // row_count.
        for (GList* child = dbusmenu_menuitem_get_children(DBUSMENU_MENUITEM(root));
             child && row < status_menu::row_count; child = child->next, ++row) {
            const std::string& key = model_.at(row).key_equivalent;
            if (key.empty()) continue;
            const gchar* keys[] = {DBUSMENU_MENUITEM_SHORTCUT_CONTROL, key.c_str(), nullptr};
            // Control plus the key as a string array, wrapped in an array of such arrays, the
            // shape the shortcut property takes.
            GVariant* combination = g_variant_new_strv(keys, -1);
            dbusmenu_menuitem_property_set_variant(
                DBUSMENU_MENUITEM(child->data), DBUSMENU_MENUITEM_PROP_SHORTCUT,
                g_variant_new_array(G_VARIANT_TYPE_STRING_ARRAY, &combination, 1));
        }
        g_signal_connect(root, "about-to-show",
                         G_CALLBACK(+[](GObject*, gpointer self) -> gboolean {
                             static_cast<impl*>(self)->menuWillOpen();
                             // FALSE lets the menu's other handlers run.
                             return FALSE;
                         }),
                         this);
        g_signal_connect(
            root, "event::opened",
            G_CALLBACK(+[](GObject*, const gchar*, GVariant*, guint, gpointer self) -> gboolean {
                static_cast<impl*>(self)->menuWillOpen();
                return FALSE;  // the menu's own handling goes on
            }),
            this);
    }

    void watcherPresent(bool present) {
        // Repeats of the known state are dropped; the first call always passes, so the initial
        // state is logged.
        if (present == watcher_present_ && watcher_known_) return;
        const bool first = !watcher_known_;
        watcher_known_ = true;
        watcher_present_ = present;
        if (!present) {
            osb::log(osb::log_level::info, "app",
                     first ? "No status notifier watcher answers on the session bus yet: the "
                             "status menu goes to the tray as soon as one appears"
                           : "The status notifier watcher went away: the status menu returns "
                             "to the tray when one appears");
        } else if (!first) {
            osb::log(osb::log_level::info, "app", "A status notifier watcher appeared");
        }
    }

    void connectionChanged(bool connected) {
        // Only changes are logged, and only the connection is announced.
        if (connected == registered_) return;
        registered_ = connected;
        if (connected) osb::log(osb::log_level::info, "app", "The status menu is in the tray");
    }

    void chosen(std::size_t row) {
        if (updating_) return;  // a check mark set by refresh(), not by the user
        // Copied, because a dialog or command may change the model's row.
        const std::string command = model_.at(row).command;
        if (command == "public-port" || command == "private-port") {
            bool public_port = command == "public-port";
            CustomPortDialog& dialog = public_port ? public_dialog_ : private_dialog_;
            dialog.title = public_port ? "Custom Public Port" : "Custom Private Port";
            dialog.label = "Custom Port:";
            // The dialog opens with the port in use.
            dialog.defaultPort = std::to_string(actions_.port(public_port));
            // The dialogs are members of impl, so these callbacks cannot outlive this.
            dialog.saveBlock = [this, public_port](const std::string& text) {
                return actions_.save_port(public_port, text);
            };
            dialog.show();
        } else if (command == "login") {
            login_dialog_.username = actions_.user_name();
            login_dialog_.saveBlock = [this](const std::string& user, const std::string& password) {
                return actions_.save_login(user, password);
            };
            login_dialog_.show();
        } else if (!command.empty()) {
            // Any other command goes to tray_actions; a refusal is only logged.
            control_reply reply = actions_.choose(command);
            if (!reply.ok) osb::log(osb::log_level::warning, "app", "Tray: " + reply.text);
        }
        // Refreshed at once, so the menu reflects the choice without waiting for the pump.
        refresh();
    }

    run_loop& loop_;
    const status_menu& model_;
    tray_actions& actions_;
    tray_options options_;
    // The session bus, held for the tray's life: AppIndicator's own connection is this one.
    std::unique_ptr<GDBusConnection, object_unref> bus_;
    AppIndicator* indicator_ = nullptr;
    GtkWidget* menu_ = nullptr;
    // The menu's root item as the D-Bus menu server shows it.
    std::unique_ptr<GObject, object_unref> root_;
    guint watch_ = 0;
    // items_, handles_ and shown_ are all indexed by model row.
    std::array<GtkWidget*, status_menu::row_count> items_{};
    std::array<row_handle, status_menu::row_count> handles_{};
    // What the widgets last received, compared against the model in refresh.
    std::array<menu_row, status_menu::row_count> shown_{};
    std::string shown_icon_;
    run_loop::timer_id pump_ = 0;
    std::string shown_notice_;
    std::string splash_notice_;
    bool updating_ = false;
    bool told_ready_ = false;
    bool watcher_known_ = false;
    bool watcher_present_ = false;
    bool registered_ = false;
    Splash splash_;
    CustomPortDialog public_dialog_;
    CustomPortDialog private_dialog_;
    LoginDialog login_dialog_;
};

status_tray::status_tray(std::unique_ptr<impl> body) : impl_(std::move(body)) {}

status_tray::~status_tray() = default;

void status_tray::refresh() {
    impl_->refresh();
}

std::unique_ptr<status_tray> status_tray::open(run_loop& main_loop, const status_menu& model,
                                               tray_actions& actions, tray_options options) {
    // The ending shared by each headless message.
    const char* headless = "; running headless (kestrelview-server ctl status shows the menu)";
    if (!has_display()) {
        osb::log(osb::log_level::info, "app", std::string("No desktop session") + headless);
        return nullptr;
    }
    // Failure leaves the program running without a tray.
    if (!gtk_init_check(nullptr, nullptr)) {
        osb::log(osb::log_level::info, "app", std::string("The display does not open") + headless);
        return nullptr;
    }
    // The item lives on the session bus; made here, the shared connection is ready before
    // AppIndicator asks for it.
    GError* raw = nullptr;
    // On success, the reference returned passes to impl, whose bus_ releases it.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
    glib_error error(raw);
    if (!bus) {
        osb::log(osb::log_level::info, "app",
                 std::string("No session bus (") + (error ? error->message : "unknown error") +
                     ")" + headless);
        return nullptr;
    }
    auto body = std::make_unique<impl>(main_loop, model, actions, std::move(options), bus);
    body->build();
    return std::unique_ptr<status_tray>(new status_tray(std::move(body)));
}

bool status_notifier_watcher_present() {
    GError* raw = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
    glib_error error(raw);
    if (!bus) return false;
    raw = nullptr;
    // Asks the bus daemon whether the watcher's name has an owner, waiting at most 1000 ms.
    GVariant* answer = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &raw);
    glib_error call_error(raw);
    g_object_unref(bus);
    // A failed or timed-out call counts as no watcher.
    if (!answer) return false;
    gboolean owned = FALSE;
    g_variant_get(answer, "(b)", &owned);
    g_variant_unref(answer);
    return owned;
}

}  // namespace osb::platform
