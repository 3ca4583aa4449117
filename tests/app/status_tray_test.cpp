// The tray front end through its D-Bus face, on a private session bus and a virtual display:
// a StatusNotifier watcher exported by the test hears the item register (also when the watcher
// comes after the program); the item's menu (com.canonical.dbusmenu) shows every row of the
// status menu model with its enabled and checked state and Quit's shortcut, follows the
// model's changes, and a click reaches the front end's actions. With the application delegate
// behind it: row 20 follows the autostart entry changed from outside and is read afresh when a
// panel opens the menu, and a taken port or a missing login shows in row 1, the item's title
// and its status until the server serves.
#include "app/platform/status_tray.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/app_delegate.h"
#include "app/platform/autostart_entry.h"
#include "app/platform/delegate_tray_actions.h"
#include "app/platform/installed_program.h"
#include "foundation/log_recorder.h"
#include "tests/app/app_fixture.h"
#include "tests/app/fakes.h"
#include "tests/app/private_bus.h"
#include "tests/app/virtual_display.h"
#include "tests/common/loopback_stubs.h"

namespace osb::test {
namespace {

using namespace std::chrono_literals;

// org.kde.StatusNotifierWatcher with a host registered: it records the items that register.
class fake_watcher {
  public:
    explicit fake_watcher(const std::string& address)
        : thread_(address, [this](GDBusConnection* c) { serve(c); }) {}

    bool connected() const { return thread_.connected(); }
    // The registered item's bus name and object path, once one registered (bounded wait).
    bool wait_for_item(std::string& name, std::string& path) {
        for (int i = 0; i < 1000; ++i) {
            {
                std::lock_guard lock(mutex_);
                if (!item_name_.empty()) {
                    name = item_name_;
                    path = item_path_;
                    return true;
                }
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    bus_thread& bus() { return thread_; }

  private:
    static constexpr const char* xml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

    void serve(GDBusConnection* connection) {
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
        static const GDBusInterfaceVTable vtable = {
            &fake_watcher::call, &fake_watcher::property, nullptr, {}};
        g_dbus_connection_register_object(connection, "/StatusNotifierWatcher", node->interfaces[0],
                                          &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        g_bus_own_name_on_connection(connection, "org.kde.StatusNotifierWatcher",
                                     G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr,
                                     nullptr);
    }

    static void call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                     const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                     gpointer self) {
        auto* me = static_cast<fake_watcher*>(self);
        if (std::string(method) == "RegisterStatusNotifierItem") {
            const gchar* service = nullptr;
            g_variant_get(parameters, "(&s)", &service);
            std::lock_guard lock(me->mutex_);
            // The item names its object path (or its bus name, with the default path).
            me->item_name_ = sender;
            me->item_path_ = service && service[0] == '/' ? service : "/StatusNotifierItem";
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    static GVariant* property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar* name, GError**, gpointer) {
        std::string p = name;
        if (p == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
        if (p == "ProtocolVersion") return g_variant_new_int32(0);
        return g_variant_new_strv(nullptr, 0);
    }

    bus_thread thread_;
    std::mutex mutex_;
    std::string item_name_;
    std::string item_path_;
};

class recording_actions : public platform::tray_actions {
  public:
    control_reply choose(const std::string& command) override {
        std::lock_guard lock(mutex);
        chosen.push_back(command);
        return {true, ""};
    }
    int port(bool public_port) override { return public_port ? 8080 : 8000; }
    control_reply save_port(bool, const std::string&) override { return {true, ""}; }
    std::string user_name() override { return "alice"; }
    control_reply save_login(const std::string&, const std::string&) override { return {true, ""}; }
    bool started() override { return true; }
    void menu_will_open() override {}
    std::vector<std::string> commands() {
        std::lock_guard lock(mutex);
        return chosen;
    }
    std::mutex mutex;
    std::vector<std::string> chosen;
};

struct shown_row {
    int id = 0;
    std::string label;
    bool separator = false;
    bool enabled = true;
    bool checkmark = false;
    int checked = 0;
    std::string shortcut;  // the keys joined by "+", as "Control+q"
};

// The menu's rows as com.canonical.dbusmenu lays them out.
std::vector<shown_row> layout(GDBusConnection* c, const std::string& name,
                              const std::string& menu_path) {
    std::vector<shown_row> rows;
    GVariant* answer = g_dbus_connection_call_sync(
        c, name.c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "GetLayout",
        g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!answer) return rows;
    GVariant* root = g_variant_get_child_value(answer, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        shown_row row;
        GVariant* properties = nullptr;
        g_variant_get(child, "(i@a{sv}@av)", &row.id, &properties, nullptr);
        GVariantDict dict;
        g_variant_dict_init(&dict, properties);
        const gchar* text = nullptr;
        if (g_variant_dict_lookup(&dict, "label", "&s", &text)) row.label = text;
        if (g_variant_dict_lookup(&dict, "type", "&s", &text))
            row.separator = std::string(text) == "separator";
        gboolean enabled = TRUE;
        if (g_variant_dict_lookup(&dict, "enabled", "b", &enabled)) row.enabled = enabled;
        if (g_variant_dict_lookup(&dict, "toggle-type", "&s", &text))
            row.checkmark = std::string(text) == "checkmark";
        g_variant_dict_lookup(&dict, "toggle-state", "i", &row.checked);
        if (GVariant* shortcut = g_variant_dict_lookup_value(&dict, "shortcut", nullptr)) {
            // An array of key combinations, each an array of key names.
            if (g_variant_is_of_type(shortcut, G_VARIANT_TYPE("aas")) &&
                g_variant_n_children(shortcut) > 0) {
                GVariant* keys = g_variant_get_child_value(shortcut, 0);
                for (gsize k = 0; k < g_variant_n_children(keys); ++k) {
                    GVariant* key = g_variant_get_child_value(keys, k);
                    row.shortcut +=
                        (k ? "+" : "") + std::string(g_variant_get_string(key, nullptr));
                    g_variant_unref(key);
                }
                g_variant_unref(keys);
            }
            g_variant_unref(shortcut);
        }
        g_variant_dict_clear(&dict);
        g_variant_unref(properties);
        g_variant_unref(child);
        g_variant_unref(boxed);
        rows.push_back(row);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(answer);
    return rows;
}

TEST(StatusTray, TheMenuRowsAndAClickOverDBus) {
    if (virtual_display().empty()) GTEST_SKIP() << "Xvfb is not installed";
    private_bus bus;
    ASSERT_TRUE(bus.up());
    scoped_env env;
    env.set("DISPLAY", virtual_display());
    env.set("NO_AT_BRIDGE", "1");  // no accessibility bus in the tests
    env.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
    fake_watcher watcher(bus.address());
    ASSERT_TRUE(watcher.connected());
    ASSERT_TRUE(platform::status_notifier_watcher_present());

    // GTK lives on the loop's thread, as it lives on the program's main loop.
    run_loop main_loop;
    EXPECT_TRUE(main_loop.start());
    fake_clock clock;
    std::unique_ptr<status_menu> model;
    recording_actions actions;
    std::unique_ptr<platform::status_tray> tray;
    recording_log log;
    EXPECT_TRUE(main_loop.post_and_wait([&] {
        model = std::make_unique<status_menu>(clock);
        tray = platform::status_tray::open(main_loop, *model, actions,
                                           {platform::icons_folder(), false});
    }));
    ASSERT_TRUE(tray) << log.text();

    std::string name, path;
    ASSERT_TRUE(watcher.wait_for_item(name, path));
    std::string menu_path;
    watcher.bus().run([&](GDBusConnection* c) {
        GVariant* answer = g_dbus_connection_call_sync(
            c, name.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!answer) return;
        GVariant* value = nullptr;
        g_variant_get(answer, "(v)", &value);
        menu_path = g_variant_get_string(value, nullptr);
        g_variant_unref(value);
        g_variant_unref(answer);
    });
    ASSERT_FALSE(menu_path.empty());

    std::vector<shown_row> rows;
    watcher.bus().run([&](GDBusConnection* c) { rows = layout(c, name, menu_path); });
    ASSERT_EQ(rows.size(), status_menu::row_count);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const menu_row& want = model->at(i);
        EXPECT_EQ(rows[i].separator, want.separator) << i;
        if (want.separator) continue;
        EXPECT_EQ(rows[i].label, want.title) << i;
        EXPECT_EQ(rows[i].enabled, want.enabled && !want.command.empty()) << i << want.title;
        EXPECT_EQ(rows[i].checkmark, want.checkable) << i;
        // Quit's key equivalent "q", with the modifier menus use here.
        EXPECT_EQ(rows[i].shortcut,
                  want.key_equivalent.empty() ? "" : "Control+" + want.key_equivalent)
            << i;
        if (want.checkable) {
            EXPECT_EQ(rows[i].checked, want.checked ? 1 : 0) << i;
        }
    }

    // A change of the model shows in the menu.
    EXPECT_TRUE(main_loop.post_and_wait(
        [&] { model->set_title(status_menu::server_status, "/thumbnail_image"); }));
    bool followed = false;
    for (int i = 0; i < 500 && !followed; ++i) {
        watcher.bus().run([&](GDBusConnection* c) {
            std::vector<shown_row> now = layout(c, name, menu_path);
            followed = !now.empty() && now[0].label == "/thumbnail_image";
        });
        if (!followed) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(followed);

    // Clicking "Support Writing" reaches the front end's actions.
    const int support_writing = rows[status_menu::support_writing].id;
    watcher.bus().run([&](GDBusConnection* c) {
        g_dbus_connection_call_sync(
            c, name.c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "Event",
            g_variant_new("(isvu)", support_writing, "clicked", g_variant_new_int32(0), 0u),
            nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    });
    bool heard = false;
    for (int i = 0; i < 500 && !heard; ++i) {
        heard = actions.commands() == std::vector<std::string>{"support-writing"};
        if (!heard) std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(actions.commands(), std::vector<std::string>{"support-writing"});
    EXPECT_EQ(rows[status_menu::quit].shortcut, "Control+q");
    // Registered at once, and ready after the first start: the hint to use the icon.
    EXPECT_TRUE(log.contains("The status menu is in the tray")) << log.text();
    EXPECT_TRUE(log.contains("Click on the Kestrelview icon in the top Menu Bar")) << log.text();
    EXPECT_FALSE(log.contains("status notifier watcher")) << log.text();

    EXPECT_TRUE(main_loop.post_and_wait([&] { tray.reset(); }));
    main_loop.quit();
}

// Polls (bounded: ten seconds) until the condition holds.
template <class F>
bool eventually(F condition) {
    for (int i = 0; i < 1000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// A string (or object path) property of the registered item; "" when it cannot be read.
std::string item_property(GDBusConnection* c, const std::string& name, const std::string& path,
                          const char* property) {
    GVariant* answer = g_dbus_connection_call_sync(
        c, name.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierItem", property), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!answer) return {};
    GVariant* value = nullptr;
    g_variant_get(answer, "(v)", &value);
    std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                               g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
                           ? g_variant_get_string(value, nullptr)
                           : "";
    g_variant_unref(value);
    g_variant_unref(answer);
    return text;
}

// A tray on a private session bus and the virtual display; the watcher is started by the test
// (at once or late). GTK lives on the main loop's thread, as in the program.
class TrayOnABus : public ::testing::Test {
  protected:
    void SetUp() override {
        if (virtual_display().empty()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(bus.up());
        env.set("DISPLAY", virtual_display());
        env.set("NO_AT_BRIDGE", "1");
        env.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
        EXPECT_TRUE(main_loop.start());
    }
    void TearDown() override {
        EXPECT_TRUE(main_loop.post_and_wait([&] {
            tray.reset();
            actions.reset();
            delegate.reset();
        }));
        main_loop.quit();
    }

    void start_watcher() {
        watcher = std::make_unique<fake_watcher>(bus.address());
        ASSERT_TRUE(watcher->connected());
    }
    // The delegate with the login items given, its tray, then the launch (no pause, no
    // mapping, no fetches); the server listens on loopback, on `listen_port` (0: a free one).
    void launch(std::unique_ptr<login_items> items, int listen_port = 0) {
        AppDelegate::Services services;
        services.credentials = std::make_unique<fake_store>();
        services.settingsPath = home.settings_path();
        services.listenAddress = "127.0.0.1";
        services.listenPort = listen_port;
        services.loginItems = std::move(items);
        services.hostAddresses = [] { return std::vector<std::string>{"192.168.1.20"}; };
        services.launchPause = 0ms;
        EXPECT_TRUE(main_loop.post_and_wait([&] {
            delegate = std::make_unique<AppDelegate>(main_loop, std::move(services));
            actions = std::make_unique<platform::delegate_tray_actions>(*delegate);
            tray = platform::status_tray::open(main_loop, delegate->menu(), *actions,
                                               {platform::icons_folder(), true});
            delegate->applicationWillFinishLaunching();
        }));
        ASSERT_TRUE(tray) << log.text();
    }
    // The registered item and its menu, as a panel finds them.
    void find_item() {
        ASSERT_TRUE(watcher->wait_for_item(name, path)) << log.text();
        watcher->bus().run(
            [&](GDBusConnection* c) { menu_path = item_property(c, name, path, "Menu"); });
        ASSERT_FALSE(menu_path.empty());
    }
    std::vector<shown_row> rows() {
        std::vector<shown_row> now;
        watcher->bus().run([&](GDBusConnection* c) { now = layout(c, name, menu_path); });
        return now;
    }
    std::string property(const char* which) {
        std::string text;
        watcher->bus().run([&](GDBusConnection* c) { text = item_property(c, name, path, which); });
        return text;
    }
    // Whether row 20's check mark reads `on` within ten seconds.
    bool start_at_login_shows(bool on) {
        return eventually([&] {
            std::vector<shown_row> now = rows();
            return now.size() == status_menu::row_count &&
                   now[status_menu::start_at_login].checked == (on ? 1 : 0);
        });
    }
    // What a panel sends as it opens the menu: AboutToShow of the root, or the "opened" event.
    void open_menu(bool about_to_show) {
        watcher->bus().run([&](GDBusConnection* c) {
            GVariant* answer =
                about_to_show
                    ? g_dbus_connection_call_sync(c, name.c_str(), menu_path.c_str(),
                                                  "com.canonical.dbusmenu", "AboutToShow",
                                                  g_variant_new("(i)", 0), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr)
                    : g_dbus_connection_call_sync(
                          c, name.c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "Event",
                          g_variant_new("(isvu)", 0, "opened", g_variant_new_int32(0), 0u), nullptr,
                          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            if (answer) g_variant_unref(answer);
        });
    }
    template <class F>
    auto on_main(F f) {
        decltype(f()) out{};
        EXPECT_TRUE(main_loop.post_and_wait([&] { out = f(); }));
        return out;
    }

    temp_home home;
    private_bus bus;
    scoped_env env;
    recording_log log;
    std::unique_ptr<fake_watcher> watcher;
    run_loop main_loop;
    // A bare model and recording actions, for a tray without the delegate.
    fake_clock clock;
    status_menu model{clock};
    recording_actions plain;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<platform::delegate_tray_actions> actions;
    std::unique_ptr<platform::status_tray> tray;
    std::string name, path, menu_path;
};

TEST_F(TrayOnABus, RowTwentyFollowsTheAutostartEntryChangedElsewhere) {
    home.write_settings("[settings]\nserverUserName=alice\nserverPassword=pw\n");
    const std::string folder = home.path() + "/config/autostart";
    const std::string program = "/opt/kestrelview/bin/kestrelview-server";
    platform::autostart_entry elsewhere(folder, program);  // the desktop's own settings
    ASSERT_TRUE(elsewhere.setStartAtLogin(true));
    start_watcher();
    launch(std::make_unique<platform::autostart_entry>(folder, program));
    find_item();
    EXPECT_TRUE(start_at_login_shows(true));

    // Removed while the program runs: the mark clears without the menu being opened.
    std::filesystem::remove(elsewhere.entry_path());
    EXPECT_TRUE(start_at_login_shows(false));
    // Re-created, and the panel opens the menu: the mark is back.
    ASSERT_TRUE(elsewhere.setStartAtLogin(true));
    open_menu(true);
    EXPECT_TRUE(start_at_login_shows(true));
    // Removed again with the menu opened by an "opened" event.
    std::filesystem::remove(elsewhere.entry_path());
    open_menu(false);
    EXPECT_TRUE(start_at_login_shows(false));
}

TEST_F(TrayOnABus, OpeningTheMenuReadsEveryMarkAfresh) {
    home.write_settings("[settings]\nserverUserName=alice\nserverPassword=pw\n");
    // Login items that report no change of their own: only the opening of the menu reads them.
    auto on = std::make_shared<bool>(false);
    start_watcher();
    launch(std::make_unique<fake_login_items>(on));
    find_item();
    ASSERT_TRUE(start_at_login_shows(false));
    for (bool about_to_show : {true, false}) {
        SCOPED_TRACE(about_to_show ? "AboutToShow" : "opened");
        EXPECT_TRUE(main_loop.post_and_wait([&] { *on = !*on; }));
        open_menu(about_to_show);
        EXPECT_TRUE(start_at_login_shows(*on));
    }
}

TEST_F(TrayOnABus, TheItemRegistersWhenTheWatcherComesLate) {
    EXPECT_TRUE(main_loop.post_and_wait([&] {
        tray =
            platform::status_tray::open(main_loop, model, plain, {platform::icons_folder(), false});
    }));
    ASSERT_TRUE(tray) << log.text();
    EXPECT_TRUE(eventually([&] {
        return log.contains("No status notifier watcher answers on the session bus yet");
    })) << log.text();
    EXPECT_FALSE(log.contains("running headless")) << log.text();
    EXPECT_FALSE(log.contains("The status menu is in the tray")) << log.text();

    // The panel starts after the program.
    start_watcher();
    find_item();
    EXPECT_EQ(rows().size(), status_menu::row_count);
    EXPECT_TRUE(eventually([&] { return log.contains("The status menu is in the tray"); }))
        << log.text();
    EXPECT_TRUE(log.contains("A status notifier watcher appeared")) << log.text();
}

TEST_F(TrayOnABus, ATakenPortOrAMissingLoginShowsInRowOneTitleAndStatus) {
    home.write_settings("[settings]\n");  // no login
    auto taken = std::make_unique<port_holder>();
    const int port = taken->port();
    ASSERT_GT(port, 0);
    start_watcher();
    launch(std::make_unique<fake_login_items>(std::make_shared<bool>(false)), port);
    find_item();

    // A panel reads the state from row 1, the title (its tooltip) and the status; every other
    // row keeps its own title.
    auto shows = [&](const std::string& row_one, const std::string& title,
                     const std::string& status) {
        return eventually([&] {
            std::vector<shown_row> now = rows();
            if (now.size() != status_menu::row_count || now[0].label != row_one) return false;
            return property("Title") == title && property("Status") == status;
        });
    };
    const std::string not_serving = "Not serving: port " + std::to_string(port) + " is in use";
    EXPECT_TRUE(shows(not_serving, "Kestrelview Server: " + not_serving, "NeedsAttention"))
        << property("Title") << " " << property("Status");
    EXPECT_EQ(property("AttentionIconName"), "StatusAttention");
    std::vector<shown_row> now = rows();
    for (std::size_t i = 1; i < now.size(); ++i) {
        const menu_row& own = on_main([&] { return delegate->menu().at(i); });
        if (!own.separator) {
            EXPECT_EQ(now[i].label, own.title) << i;
        }
    }
    EXPECT_EQ(on_main([&] { return delegate->statusTitle(); }), "Waiting");

    // The port freed and the server restarted: still no login.
    taken.reset();
    EXPECT_TRUE(main_loop.post_and_wait([&] { delegate->startServerOfficial(); }));
    ASSERT_TRUE(on_main([&] { return delegate->isServing(); })) << log.text();
    const std::string login_needed = "Login needed: choose User Name & Password...";
    EXPECT_TRUE(shows(login_needed, "Kestrelview Server: " + login_needed, "NeedsAttention"))
        << property("Title") << " " << property("Status");
    // The splash never claimed readiness.
    EXPECT_FALSE(log.contains("Click on the Kestrelview icon")) << log.text();

    // A login set: the Parts' texts again, and the splash's ready hint.
    EXPECT_TRUE(on_main([&] { return delegate->saveLogin("alice", "pw").ok; }));
    EXPECT_TRUE(shows("Waiting", "Kestrelview Server", "Active"))
        << property("Title") << " " << property("Status");
    EXPECT_TRUE(eventually([&] { return log.contains("Click on the Kestrelview icon"); }))
        << log.text();
}

TEST(StatusTray, WithoutADesktopSessionItIsHeadlessWithOneLogLine) {
    scoped_env env;
    env.unset("DISPLAY");
    env.unset("WAYLAND_DISPLAY");
    run_loop main_loop;
    fake_clock clock;
    status_menu model(clock);
    recording_actions actions;
    recording_log log;
    EXPECT_FALSE(platform::status_tray::open(main_loop, model, actions, {"", false}));
    ASSERT_EQ(log.entries().size(), 1u) << log.text();
    EXPECT_NE(log.text().find("running headless"), std::string::npos);
}

}  // namespace
}  // namespace osb::test
