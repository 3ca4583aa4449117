// A stand-in Avahi daemon on a private bus: the org.freedesktop.Avahi.Server calls a client
// makes to connect and publish (API version, state, host name, EntryGroupNew) and the entry
// groups' calls (GetState, AddService, Commit, Reset, Free), recording every service added.
// It starts and stops like the real daemon: the name is owned while it runs.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/app/private_bus.h"

namespace osb::test {

// Plays the Avahi daemon on a private bus so a client can connect, create entry groups and publish
// services without the real daemon. start() runs serve() on a bus_thread, which registers the
// server object at "/" and claims the well-known name, and it blocks until the name is acquired or
// lost. Every incoming method call goes through the static call(), which answers with fixed
// values, registers a new group object on each EntryGroupNew, and appends each AddService to
// services_. services() copies that list under mutex_ for the test thread.
class fake_avahi_daemon {
  public:
    // One AddService call as recorded; the domain, host, flags and TXT records it also carried are
    // dropped.
    struct service {
        std::string name;
        std::string type;
        int port = 0;
    };

    explicit fake_avahi_daemon(std::string bus_address) : address_(std::move(bus_address)) {}
    // stop() comes first, so the connection is closed before the interface info its group objects
    // were registered with is released.
    ~fake_avahi_daemon() {
        stop();
        if (group_interface_) g_dbus_interface_info_unref(group_interface_);
    }

    // Connects, serves the objects and owns the name; true once the name is owned.
    bool start() {
        // The promise lives on this stack frame, so owned_ points at it only while start() waits,
        // and is cleared before returning.
        std::promise<bool> owned;
        std::future<bool> got = owned.get_future();
        owned_ = &owned;
        thread_ = std::make_unique<bus_thread>(address_, [this](GDBusConnection* c) { serve(c); });
        // False on a failed connection, on ten seconds without a name callback, or when the name
        // is lost instead of acquired.
        bool ok = thread_->connected() &&
                  got.wait_for(std::chrono::seconds(10)) == std::future_status::ready && got.get();
        owned_ = nullptr;
        return ok;
    }
    // Closes its connection: the bus tells the clients the daemon is gone.
    void stop() { thread_.reset(); }

    // Returned by value under the lock, because call() appends from the bus connection's dispatch
    // while the test reads.
    std::vector<service> services() const {
        std::lock_guard lock(mutex_);
        return services_;
    }

  private:
    static constexpr const char* xml = R"(<node>
  <interface name="org.freedesktop.Avahi.Server">
    <method name="GetAPIVersion"><arg type="u" direction="out"/></method>
    <method name="GetVersionString"><arg type="s" direction="out"/></method>
    <method name="GetState"><arg type="i" direction="out"/></method>
    <method name="GetHostName"><arg type="s" direction="out"/></method>
    <method name="GetHostNameFqdn"><arg type="s" direction="out"/></method>
    <method name="GetDomainName"><arg type="s" direction="out"/></method>
    <method name="EntryGroupNew"><arg type="o" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.Avahi.EntryGroup">
    <method name="GetState"><arg type="i" direction="out"/></method>
    <method name="IsEmpty"><arg type="b" direction="out"/></method>
    <method name="Commit"/>
    <method name="Reset"/>
    <method name="Free"/>
    <method name="AddService">
      <arg type="i" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="q" direction="in"/><arg type="aay" direction="in"/>
    </method>
  </interface>
</node>)";

    // Registers only the server object; group objects appear later, one per EntryGroupNew.
    void serve(GDBusConnection* connection) {
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
        static const GDBusInterfaceVTable vtable = {&fake_avahi_daemon::call, nullptr, nullptr, {}};
        g_dbus_connection_register_object(connection, "/", node->interfaces[0], &vtable, this,
                                          nullptr, nullptr);
        // On a later start the previous reference is released before the new one is taken, so one
        // reference is held at a time.
        if (group_interface_) g_dbus_interface_info_unref(group_interface_);
        // Kept past the node's release below, since call() registers every new group with it.
        group_interface_ = g_dbus_interface_info_ref(node->interfaces[1]);
        g_dbus_node_info_unref(node);
        // The name callbacks resolve start()'s promise; with owned_ null they do nothing.
        g_bus_own_name_on_connection(
            connection, "org.freedesktop.Avahi", G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer self) {
                auto* me = static_cast<fake_avahi_daemon*>(self);
                if (me->owned_) me->owned_->set_value(true);
            },
            [](GDBusConnection*, const gchar*, gpointer self) {
                auto* me = static_cast<fake_avahi_daemon*>(self);
                if (me->owned_) me->owned_->set_value(false);
                // Cleared so a later callback cannot set the same promise twice.
                me->owned_ = nullptr;
            },
            this, nullptr);
    }

    // Serves both interfaces: the object path tells them apart only through the interface name.
    static void call(GDBusConnection* connection, const gchar* sender, const gchar* path,
                     const gchar* interface, const gchar* method, GVariant* parameters,
                     GDBusMethodInvocation* invocation, gpointer self) {
        auto* me = static_cast<fake_avahi_daemon*>(self);
        std::string m = method;
        if (std::string(interface) == "org.freedesktop.Avahi.Server") {
            if (m == "GetAPIVersion") {
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 0x0201u));
            } else if (m == "GetState") {
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(i)", 2));
            } else if (m == "GetHostName") {
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", "kestrel"));
            } else if (m == "GetHostNameFqdn") {
                g_dbus_method_invocation_return_value(invocation,
                                                      g_variant_new("(s)", "kestrel.local"));
            } else if (m == "GetDomainName") {
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", "local"));
            } else if (m == "GetVersionString") {
                g_dbus_method_invocation_return_value(invocation,
                                                      g_variant_new("(s)", "avahi 0.8"));
            } else if (m == "EntryGroupNew") {
                // groups_ is never reset, so a daemon stopped and started again goes on numbering,
                // e.g. EntryGroup1, then EntryGroup2.
                std::string group = "/Client1/EntryGroup" + std::to_string(++me->groups_);
                static const GDBusInterfaceVTable vtable = {
                    &fake_avahi_daemon::call, nullptr, nullptr, {}};
                g_dbus_connection_register_object(connection, group.c_str(), me->group_interface_,
                                                  &vtable, me, nullptr, nullptr);
                g_dbus_method_invocation_return_value(invocation,
                                                      g_variant_new("(o)", group.c_str()));
            }
            // Server methods not handled above get no reply here.
            return;
        }
        // An entry group: established once committed; its state change goes to the client.
        if (m == "GetState") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(i)", 0));
        } else if (m == "IsEmpty") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", TRUE));
        } else if (m == "AddService") {
            gint32 interface_index = 0, protocol = 0;
            guint32 flags = 0;
            const gchar *name = nullptr, *type = nullptr, *domain = nullptr, *host = nullptr;
            guint16 port = 0;
            GVariant* txt = nullptr;
            // The &s strings borrow from parameters and are copied when the service is stored;
            // @aay yields an owned reference, released next.
            g_variant_get(parameters, "(iiu&s&s&s&sq@aay)", &interface_index, &protocol, &flags,
                          &name, &type, &domain, &host, &port, &txt);
            if (txt) g_variant_unref(txt);
            {
                std::lock_guard lock(me->mutex_);
                me->services_.push_back({name, type, port});
            }
            g_dbus_method_invocation_return_value(invocation, nullptr);
        } else if (m == "Commit") {
            // The reply goes out before StateChanged, and the signal is sent only to the caller,
            // on the group's own path.
            g_dbus_method_invocation_return_value(invocation, nullptr);
            g_dbus_connection_emit_signal(connection, sender, path,
                                          "org.freedesktop.Avahi.EntryGroup", "StateChanged",
                                          g_variant_new("(is)", 2, ""), nullptr);
        } else {
            // Any other group method gets an empty reply and changes nothing; recorded services
            // are never removed.
            g_dbus_method_invocation_return_value(invocation, nullptr);  // Reset, Free
        }
    }

    std::string address_;
    std::unique_ptr<bus_thread> thread_;
    // Non-null only while start() waits on the promise it points to.
    std::promise<bool>* owned_ = nullptr;
    GDBusInterfaceInfo* group_interface_ = nullptr;
    // Counts groups created over the daemon's whole life, across restarts.
    int groups_ = 0;
    // Guards services_ only; the other fields are used without it.
    mutable std::mutex mutex_;
    std::vector<service> services_;
};

}  // namespace osb::test
