// A stand-in for the desktop's file-chooser portal, for the file dialog tests: it owns
// org.freedesktop.portal.Desktop on the session bus (a private one from dbus-run-session),
// records each OpenFile and SaveFile call and answers it as the test scripted.
#pragma once

#include <gio/gio.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/platform/glib_owners.h"

namespace osb::test {

class fake_file_chooser_portal {
  public:
    // How the next call is answered.
    struct script {
        guint32 response = 0;  // 0 confirmed, 1 cancelled, 2 ended otherwise
        std::vector<std::string> uris;
        std::vector<std::pair<std::string, std::string>> choices;  // id, "true"/"false"
        bool leave_bus = false;   // leave the bus instead of answering
        bool other_path = false;  // answer on a path other than the handle_token one
    };
    struct call {
        std::string method;
        std::string parent;
        std::string title;
        std::string sender;
        std::unique_ptr<GVariant, void (*)(GVariant*)> options{nullptr, g_variant_unref};

        // The option's value as g_variant_print writes it; "" when the call lacks it.
        std::string option(const char* key) const {
            if (!options) return {};
            GVariant* value = g_variant_lookup_value(options.get(), key, nullptr);
            if (value == nullptr) return {};
            gchar* text = g_variant_print(value, FALSE);
            std::string out = text;
            g_free(text);
            g_variant_unref(value);
            return out;
        }
    };

    fake_file_chooser_portal()
        : context_(g_main_context_new()), loop_(g_main_loop_new(context_.get(), FALSE)) {
        g_main_context_push_thread_default(context_.get());
        const platform::glib_string address(
            g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        if (address) {
            connection_.reset(g_dbus_connection_new_for_address_sync(
                address.get(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr));
        }
        if (connection_) {
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
            static const GDBusInterfaceVTable vtable = {on_method, nullptr, nullptr, {}};
            registration_ = g_dbus_connection_register_object(
                connection_.get(), "/org/freedesktop/portal/desktop", node->interfaces[0], &vtable,
                this, nullptr, nullptr);
            g_dbus_node_info_unref(node);
            owned_ = request_name(connection_.get());
        }
        g_main_context_pop_thread_default(context_.get());
        thread_ = std::thread([this] {
            g_main_context_push_thread_default(context_.get());
            g_main_loop_run(loop_.get());
            g_main_context_pop_thread_default(context_.get());
        });
    }

    ~fake_file_chooser_portal() {
        g_main_loop_quit(loop_.get());
        thread_.join();
        if (connection_) {
            if (owned_) release_name(connection_.get());
            g_dbus_connection_unregister_object(connection_.get(), registration_);
            g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
            connection_.reset();
        }
        while (g_main_context_iteration(context_.get(), FALSE)) {
        }
    }

    fake_file_chooser_portal(const fake_file_chooser_portal&) = delete;
    fake_file_chooser_portal& operator=(const fake_file_chooser_portal&) = delete;

    // Whether it owns the portal's name.
    bool ready() const { return owned_; }

    void answer_next(script s) {
        std::lock_guard lock(mutex_);
        next_ = std::move(s);
    }

    // The calls so far; the list is handed over.
    std::vector<call> take_calls() {
        std::lock_guard lock(mutex_);
        return std::move(calls_);
    }

  private:
    static constexpr const char* portal = "org.freedesktop.portal.Desktop";
    static constexpr const char* introspection =
        "<node><interface name='org.freedesktop.portal.FileChooser'>"
        "<method name='OpenFile'><arg type='s' name='parent_window' direction='in'/>"
        "<arg type='s' name='title' direction='in'/><arg type='a{sv}' name='options' "
        "direction='in'/><arg type='o' name='handle' direction='out'/></method>"
        "<method name='SaveFile'><arg type='s' name='parent_window' direction='in'/>"
        "<arg type='s' name='title' direction='in'/><arg type='a{sv}' name='options' "
        "direction='in'/><arg type='o' name='handle' direction='out'/></method>"
        "</interface></node>";

    static bool request_name(GDBusConnection* c) {
        GVariant* reply = g_dbus_connection_call_sync(
            c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", portal, 4u /* do not queue */),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply == nullptr) return false;
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        return result == 1;  // the primary owner
    }

    static void release_name(GDBusConnection* c) {
        GVariant* reply = g_dbus_connection_call_sync(
            c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "ReleaseName", g_variant_new("(s)", portal), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply != nullptr) g_variant_unref(reply);
    }

    static std::string handle_path(const char* sender, const std::string& token) {
        std::string s = sender != nullptr ? sender : "";
        if (!s.empty() && s[0] == ':') s.erase(0, 1);
        for (char& c : s)
            if (c == '.') c = '_';
        return "/org/freedesktop/portal/desktop/request/" + s + "/" + token;
    }

    static void on_method(GDBusConnection* c, const gchar* sender, const gchar*, const gchar*,
                          const gchar* method, GVariant* parameters,
                          GDBusMethodInvocation* invocation, gpointer data) {
        auto& self = *static_cast<fake_file_chooser_portal*>(data);
        call made;
        made.method = method;
        made.sender = sender;
        const gchar* parent = nullptr;
        const gchar* title = nullptr;
        GVariant* options = nullptr;
        g_variant_get(parameters, "(&s&s@a{sv})", &parent, &title, &options);
        made.parent = parent;
        made.title = title;
        made.options.reset(options);
        const gchar* token = nullptr;
        std::string path;
        script s;
        {
            std::lock_guard lock(self.mutex_);
            s = self.next_;
        }
        if (s.other_path || !g_variant_lookup(options, "handle_token", "&s", &token))
            path = handle_path(sender, "from_the_portal");
        else
            path = handle_path(sender, token);
        {
            std::lock_guard lock(self.mutex_);
            self.calls_.push_back(std::move(made));
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
        if (s.leave_bus) {
            release_name(c);
            self.owned_ = false;
            return;
        }
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        if (!s.uris.empty()) {
            GVariantBuilder uris;
            g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
            for (const auto& u : s.uris) g_variant_builder_add(&uris, "s", u.c_str());
            g_variant_builder_add(&results, "{sv}", "uris", g_variant_builder_end(&uris));
        }
        if (!s.choices.empty()) {
            GVariantBuilder choices;
            g_variant_builder_init(&choices, G_VARIANT_TYPE("a(ss)"));
            for (const auto& [id, value] : s.choices)
                g_variant_builder_add(&choices, "(ss)", id.c_str(), value.c_str());
            g_variant_builder_add(&results, "{sv}", "choices", g_variant_builder_end(&choices));
        }
        g_dbus_connection_emit_signal(c, sender, path.c_str(), "org.freedesktop.portal.Request",
                                      "Response", g_variant_new("(ua{sv})", s.response, &results),
                                      nullptr);
    }

    struct context_unref {
        void operator()(GMainContext* c) const { g_main_context_unref(c); }
    };
    struct loop_unref {
        void operator()(GMainLoop* l) const { g_main_loop_unref(l); }
    };
    std::unique_ptr<GMainContext, context_unref> context_;
    std::unique_ptr<GMainLoop, loop_unref> loop_;
    std::unique_ptr<GDBusConnection, platform::object_unref> connection_;
    guint registration_ = 0;
    std::atomic<bool> owned_{false};
    std::thread thread_;
    std::mutex mutex_;
    script next_;
    std::vector<call> calls_;
};

}  // namespace osb::test
