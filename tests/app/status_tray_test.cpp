// The tray front end through its D-Bus face, on a private session bus and a virtual display:
// a StatusNotifier watcher exported by the test hears the item register; the item's menu
// (com.canonical.dbusmenu) shows every row of the status menu model with its enabled and
// checked state, follows the model's changes, and a click reaches the front end's actions.
#include "app/platform/status_tray.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "app/platform/installed_program.h"
#include "foundation/log_recorder.h"
#include "tests/app/fakes.h"
#include "tests/app/private_bus.h"
#include "tests/app/virtual_display.h"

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
    main_loop.start();
    fake_clock clock;
    std::unique_ptr<status_menu> model;
    recording_actions actions;
    std::unique_ptr<platform::status_tray> tray;
    recording_log log;
    main_loop.post_and_wait([&] {
        model = std::make_unique<status_menu>(clock);
        tray = platform::status_tray::open(main_loop, *model, actions,
                                           {platform::icons_folder(), false});
    });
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
        if (want.checkable) {
            EXPECT_EQ(rows[i].checked, want.checked ? 1 : 0) << i;
        }
    }

    // A change of the model shows in the menu.
    main_loop.post_and_wait(
        [&] { model->set_title(status_menu::server_status, "/thumbnail_image"); });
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

    main_loop.post_and_wait([&] { tray.reset(); });
    main_loop.quit();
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
