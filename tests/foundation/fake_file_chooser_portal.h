// A stand-in for the desktop's file-chooser portal, for the file dialog tests: it owns
// org.freedesktop.portal.Desktop on the session bus (a private one from dbus-run-session),
// records each OpenFile and SaveFile call and answers it as the test scripted.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/foundation/fake_bus_service.h"

namespace osb::test {

// Wraps a fake_bus_service whose handler runs on the service's own thread, while the test thread
// scripts answers and collects calls; next_ and calls_ are therefore shared between the two
// threads and touched only under mutex_.
class fake_file_chooser_portal {
  public:
    // How the next call is answered.
    struct script {
        guint32 response = 0;  // 0 confirmed, 1 cancelled, 2 ended otherwise
        // Sent as the uris result only when non-empty; an empty list leaves the key out of the
        // results altogether.
        std::vector<std::string> uris;
        // Sent as an a(ss) choices result only when non-empty; the value strings are passed
        // through unchecked.
        std::vector<std::pair<std::string, std::string>> choices;  // id, "true"/"false"
        // The method still returns a handle path first; then the name is released and no Response
        // signal is emitted.
        bool leave_bus = false;   // leave the bus instead of answering
        // The handle then ends in from_the_portal, whatever handle_token the caller sent.
        bool other_path = false;  // answer on a path other than the handle_token one
    };
    struct call {
        std::string method;
        std::string parent;
        std::string title;
        std::string sender;
        // Takes over the reference that g_variant_get hands out for the a{sv} options, and drops
        // it when the call is destroyed.
        std::unique_ptr<GVariant, void (*)(GVariant*)> options{nullptr, g_variant_unref};

        // The option's value as g_variant_print writes it; "" when the call lacks it.
        std::string option(const char* key) const {
            if (!options) return {};
            GVariant* value = g_variant_lookup_value(options.get(), key, nullptr);
            if (value == nullptr) return {};
            // Printed without type annotations, so strings come back quoted ('export.jpg'),
            // booleans as true or false, and arrays in GVariant text form.
            gchar* text = g_variant_print(value, FALSE);
            std::string out = text;
            g_free(text);
            g_variant_unref(value);
            return out;
        }
    };

    // Exports the FileChooser interface at the portal's object path under the portal's name; every
    // incoming call reaches on_method on the service's thread, never on the test's.
    fake_file_chooser_portal()
        : service_(portal, "/org/freedesktop/portal/desktop", introspection,
                   [this](GDBusConnection* c, const char* sender, const char* method,
                          GVariant* parameters, GDBusMethodInvocation* invocation) {
                       on_method(c, sender, method, parameters, invocation);
                   }) {}

    fake_file_chooser_portal(const fake_file_chooser_portal&) = delete;
    fake_file_chooser_portal& operator=(const fake_file_chooser_portal&) = delete;

    // Whether it owns the portal's name.
    bool ready() const { return service_.ready(); }

    // The script stays in force for every later call until replaced, because on_method copies
    // next_ rather than consuming it.
    void answer_next(script s) {
        std::lock_guard lock(mutex_);
        next_ = std::move(s);
    }

    // The calls so far; the list is handed over.
    std::vector<call> take_calls() {
        std::lock_guard lock(mutex_);
        // Moving out through the vector's move constructor leaves calls_ empty, so each recorded
        // call is returned once.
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

    // Example: sender :1.42 with token t7 loses the colon, turns the dot into an underscore, and
    // gives /org/freedesktop/portal/desktop/request/1_42/t7.
    static std::string handle_path(const char* sender, const std::string& token) {
        std::string s = sender != nullptr ? sender : "";
        if (!s.empty() && s[0] == ':') s.erase(0, 1);
        for (char& c : s)
            if (c == '.') c = '_';
        return "/org/freedesktop/portal/desktop/request/" + s + "/" + token;
    }

    // Order matters: the call is recorded, then the handle is returned, then Response is emitted,
    // so the reply reaches the caller before the signal on the same connection.
    void on_method(GDBusConnection* c, const gchar* sender, const gchar* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation) {
        call made;
        made.method = method;
        made.sender = sender;
        const gchar* parent = nullptr;
        const gchar* title = nullptr;
        GVariant* options = nullptr;
        // The &s strings are borrowed from parameters and are copied into std::string right away;
        // @a{sv} yields a new reference that made.options now owns.
        g_variant_get(parameters, "(&s&s@a{sv})", &parent, &title, &options);
        made.parent = parent;
        made.title = title;
        made.options.reset(options);
        const gchar* token = nullptr;
        std::string path;
        script s;
        {
            // Copied under the lock so a concurrent answer_next cannot change the script halfway
            // through this call.
            std::lock_guard lock(mutex_);
            s = next_;
        }
        // A call without handle_token falls back to the same fixed token that other_path uses.
        if (s.other_path || !g_variant_lookup(options, "handle_token", "&s", &token))
            path = handle_path(sender, "from_the_portal");
        else
            path = handle_path(sender, token);
        {
            std::lock_guard lock(mutex_);
            // Recorded before the reply goes out, so a test calling take_calls after its dialog
            // returns always finds this call.
            calls_.push_back(std::move(made));
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
        if (s.leave_bus) {
            // Released from the service's own thread; ready() reports false from here on, and
            // later calls find no owner of the name.
            service_.release_name();
            return;
        }
        // Starts as an empty a{sv}; keys are added only for the lists that are non-empty.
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
        // Addressed to sender alone; &results ends the builder as the a{sv} argument.
        g_dbus_connection_emit_signal(c, sender, path.c_str(), "org.freedesktop.portal.Request",
                                      "Response", g_variant_new("(ua{sv})", s.response, &results),
                                      nullptr);
    }

    std::mutex mutex_;
    script next_;
    std::vector<call> calls_;
    fake_bus_service service_;  // last: its thread ends before the rest goes
};

}  // namespace osb::test
