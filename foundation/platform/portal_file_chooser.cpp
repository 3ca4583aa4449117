// The file-chooser portal request. Each request has a private connection to the session bus
// whose signals are dispatched on a private main context that this thread iterates until the
// request's Response arrives. Responses are subscribed before the call, so none is missed; the
// handler takes the one on this request's path (the one handle_token makes predictable, or the
// one the portal answered).
#include "foundation/platform/portal_file_chooser.h"

#include <gio/gio.h>

#include <atomic>
#include <memory>
#include <random>
#include <string_view>

#include "foundation/log.h"
#include "foundation/platform/glib_owners.h"
#include "foundation/platform/session_bus.h"

namespace osb::platform {
namespace {

// The log subsystem, also passed to open_session_bus so that its warnings carry the same name.
constexpr std::string_view subsystem = "dialogs";
constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* chooser_interface = "org.freedesktop.portal.FileChooser";
constexpr const char* request_interface = "org.freedesktop.portal.Request";
// The id of the one choice sent in the options; read_results looks for this id among the returned
// choices.
constexpr const char* choice_id = "option";

struct variant_unref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using variant_ptr = std::unique_ptr<GVariant, variant_unref>;

// What the signal handlers report to the waiting thread.
struct wait_state {
    // The request's object path as handle_token makes it, and as the portal answered it (a
    // portal that ignores handle_token answers on another): a Response on either is ours.
    std::string expected_path;
    std::string handle_path;
    // Set only by whichever handler fires first; each handler returns early once it is set, so the
    // first outcome wins and later signals change nothing.
    bool done = false;
    // Nonzero, so the answer stays unconfirmed unless a matching Response replaces it; only 0
    // confirms.
    guint32 response = 2;
    variant_ptr results;
    // Non-null only when on_owner_changed or on_closed ended the wait. run_file_chooser then logs
    // it and leaves confirmed false.
    const char* ended_by = nullptr;  // why the wait ended without a response
};

// The type check makes the g_variant_get below safe to call. The "@a{sv}" format yields a
// reference to the results, which state.results takes over and releases. A Response whose path
// matches neither expected_path nor handle_path is ignored.
void on_response(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*,
                 GVariant* parameters, gpointer data) {
    auto& state = *static_cast<wait_state*>(data);
    if (state.done || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
    if (path == nullptr || (state.expected_path != path && state.handle_path != path)) return;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &state.response, &results);
    state.results.reset(results);
    state.done = true;
}

// NameOwnerChanged carries (name, old owner, new owner). The subscription already limits the name
// to the portal, so an empty new owner means the portal gave up its name.
void on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant* parameters, gpointer data) {
    auto& state = *static_cast<wait_state*>(data);
    if (state.done || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
    const gchar* new_owner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", nullptr, nullptr, &new_owner);
    if (new_owner != nullptr && new_owner[0] == '\0') {
        state.ended_by = "the file-chooser portal left the bus";
        state.done = true;
    }
}

// Connected to the connection's "closed" signal for the whole request. The peer-vanished flag and
// the error are ignored; any close ends the wait.
void on_closed(GDBusConnection*, gboolean, GError*, gpointer data) {
    auto& state = *static_cast<wait_state*>(data);
    if (state.done) return;
    state.ended_by = "the session bus connection closed";
    state.done = true;
}

// A token for one request: letters, digits and "_" only.
std::string new_token() {
    // A counter plus a salt drawn once per process. Tokens within a process differ by the counter;
    // for example, salt 7 and the third request give "kestrelview_7_3".
    static std::atomic<unsigned> counter{0};
    static const unsigned salt = std::random_device{}();
    return "kestrelview_" + std::to_string(salt) + "_" + std::to_string(++counter);
}

// The object path of a request: the unique name without ":" and with "." as "_".
std::string request_path(const char* unique_name, const std::string& token) {
    // With unique name ":1.42" and token "t" the path is
    // "/org/freedesktop/portal/desktop/request/1_42/t". A null name leaves the sender segment
    // empty.
    std::string sender = unique_name != nullptr ? unique_name : "";
    if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
    for (char& c : sender)
        if (c == '.') c = '_';
    return std::string(portal_path) + "/request/" + sender + "/" + token;
}

// Returns a floating variant that the "@a{sv}" in run_file_chooser's g_variant_new consumes.
// "directory" and "multiple" are sent only for OpenFile, and "current_name" only for SaveFile with
// a name.
GVariant* build_options(const file_chooser_request& request, const std::string& token) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
    if (!request.save) {
        g_variant_builder_add(&options, "{sv}", "directory",
                              g_variant_new_boolean(request.directory));
        g_variant_builder_add(&options, "{sv}", "multiple",
                              g_variant_new_boolean(request.multiple));
    }
    if (!request.globs.empty()) {
        GVariantBuilder patterns;
        g_variant_builder_init(&patterns, G_VARIANT_TYPE("a(us)"));
        for (const auto& glob : request.globs)
            g_variant_builder_add(&patterns, "(us)", 0u, glob.c_str());
        // Passing the builder to g_variant_new ends it, so patterns needs no g_variant_builder_end
        // of its own.
        GVariant* filter = g_variant_new("(sa(us))", request.filter_name.c_str(), &patterns);
        GVariantBuilder filters;
        g_variant_builder_init(&filters, G_VARIANT_TYPE("a(sa(us))"));
        g_variant_builder_add_value(&filters, filter);
        g_variant_builder_add(&options, "{sv}", "filters", g_variant_builder_end(&filters));
    }
    // An empty option list makes the choice a check box. Its initial state is sent as the string
    // "true" or "false", and read_results reads it back the same way.
    if (!request.choice_label.empty()) {
        GVariantBuilder choices;
        g_variant_builder_init(&choices, G_VARIANT_TYPE("a(ssa(ss)s)"));
        GVariantBuilder none;
        g_variant_builder_init(&none, G_VARIANT_TYPE("a(ss)"));
        g_variant_builder_add(&choices, "(ssa(ss)s)", choice_id, request.choice_label.c_str(),
                              &none, request.choice_checked ? "true" : "false");
        g_variant_builder_add(&options, "{sv}", "choices", g_variant_builder_end(&choices));
    }
    if (request.save && !request.current_name.empty()) {
        g_variant_builder_add(&options, "{sv}", "current_name",
                              g_variant_new_string(request.current_name.c_str()));
    }
    return g_variant_builder_end(&options);
}

void read_results(GVariant* results, const file_chooser_request& request,
                  file_chooser_answer& answer) {
    if (results == nullptr) return;
    const gchar** uris = nullptr;
    if (g_variant_lookup(results, "uris", "^a&s", &uris)) {
        for (const gchar** u = uris; u != nullptr && *u != nullptr; ++u)
            answer.uris.emplace_back(*u);
        g_free(uris);
    }
    if (request.choice_label.empty()) return;
    GVariantIter* choices = nullptr;
    if (!g_variant_lookup(results, "choices", "a(ss)", &choices)) return;
    const gchar* id = nullptr;
    const gchar* value = nullptr;
    while (g_variant_iter_loop(choices, "(&s&s)", &id, &value)) {
        if (std::string_view(id) == choice_id) answer.choice = std::string_view(value) == "true";
    }
    g_variant_iter_free(choices);
}

// Subscriptions of one connection, taken back when the request ends.
class subscriptions {
  public:
    explicit subscriptions(GDBusConnection* c) : connection_(c) {}
    // watched is declared after state in run_file_chooser, so this destructor unsubscribes before
    // state is destroyed, and no handler can reach a dead wait_state.
    ~subscriptions() {
        for (guint id : ids_) g_dbus_connection_signal_unsubscribe(connection_, id);
    }
    subscriptions(const subscriptions&) = delete;
    subscriptions& operator=(const subscriptions&) = delete;
    // Every Response of the portal to this connection: signals that arrive before the call
    // returns wait in the private context until the request's paths are known.
    void response(wait_state& state) {
        // The object path and arg0 are left open, so a Response on any request path arrives;
        // on_response filters by path. This covers a portal that answers on a path other than the
        // one handle_token predicts.
        ids_.push_back(g_dbus_connection_signal_subscribe(
            connection_, portal_name, request_interface, "Response", nullptr, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, on_response, &state, nullptr));
    }
    void owner(wait_state& state) {
        // Matches only ownership changes of the portal's name, through the arg0 filter.
        ids_.push_back(g_dbus_connection_signal_subscribe(
            connection_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
            "/org/freedesktop/DBus", portal_name, G_DBUS_SIGNAL_FLAGS_NONE, on_owner_changed,
            &state, nullptr));
    }

  private:
    GDBusConnection* connection_;
    std::vector<guint> ids_;
};

}  // namespace

file_chooser_answer run_file_chooser(const file_chooser_request& request) {
    file_chooser_answer answer;
    // The private context is made before the connection, so the connection dispatches its signals
    // on this context. Being declared first, the context is also destroyed last, after the
    // connection is released.
    private_main_context context;
    const bus_connection connection = open_session_bus(subsystem, "file chooser");
    if (!connection) return answer;

    wait_state state;
    // Disconnected at the end, before the explicit close, so that close never runs on_closed.
    const gulong closed_handler =
        g_signal_connect(connection.get(), "closed", G_CALLBACK(on_closed), &state);
    {
        subscriptions watched(connection.get());
        const std::string token = new_token();
        // The expected path is known before the subscriptions and the call, so a Response that
        // arrives while the call is still in progress can already be matched.
        state.expected_path =
            request_path(g_dbus_connection_get_unique_name(connection.get()), token);
        watched.response(state);
        watched.owner(state);

        GError* raw_error = nullptr;
        // Blocks on the bus call, with GDBus's default timeout (-1) and a check that the reply is
        // "(o)". A Response that arrives meanwhile waits in the private context until the loop
        // below dispatches it.
        variant_ptr reply(g_dbus_connection_call_sync(
            connection.get(), portal_name, portal_path, chooser_interface,
            request.save ? "SaveFile" : "OpenFile",
            g_variant_new("(ss@a{sv})", "", request.title.c_str(), build_options(request, token)),
            G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw_error));
        const glib_error error(raw_error);
        if (!reply) {
            logf(log_level::warning, subsystem, "no file-chooser portal: %s",
                 error ? error->message : "no answer");
        } else {
            const gchar* handle = nullptr;
            // The handle borrows from reply and is copied into handle_path before any Response is
            // dispatched.
            g_variant_get(reply.get(), "(&o)", &handle);
            if (handle != nullptr) state.handle_path = handle;
            while (!state.done) g_main_context_iteration(context.get(), TRUE);
            if (state.ended_by != nullptr) {
                logf(log_level::info, subsystem, "file chooser cancelled: %s", state.ended_by);
            } else {
                answer.confirmed = state.response == 0;
                if (answer.confirmed) read_results(state.results.get(), request, answer);
            }
        }
    }
    g_signal_handler_disconnect(connection.get(), closed_handler);
    // Closed explicitly while the connection is still referenced. The closed handler is already
    // gone, so this close does not mark state.
    g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
    return answer;
}

}  // namespace osb::platform
