/*
 * Announces the server's port on the local network as a DNS-SD service through an Avahi client
 * that runs on Avahi's own threaded poll. publish starts the poll and the client on first use,
 * records the wanted port, and registers the service once the client is running; withdraw drops
 * the entry group. The callbacks on Avahi's thread share wanted_, port_, name_, client_ and group_
 * with the caller's thread, which holds the poll lock around its changes. When the daemon is lost,
 * client_changed frees the client and makes a new one that waits for the daemon.
 */
#include "app/platform/avahi_publisher.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

#include "foundation/log.h"

namespace osb::platform {

namespace {

constexpr const char* service_type = "_dm_svr._tcp";

// Holds Avahi's poll lock for a scope so the caller's thread and Avahi's thread never change the
// shared fields at once; with a null poll no thread runs, so nothing is locked.
class poll_lock {
  public:
    explicit poll_lock(AvahiThreadedPoll* poll) : poll_(poll) {
        if (poll_) avahi_threaded_poll_lock(poll_);
    }
    ~poll_lock() {
        if (poll_) avahi_threaded_poll_unlock(poll_);
    }
    poll_lock(const poll_lock&) = delete;
    poll_lock& operator=(const poll_lock&) = delete;

  private:
    AvahiThreadedPoll* poll_;
};

}  // namespace

avahi_publisher::~avahi_publisher() {
    close_connection();
}

bool avahi_publisher::connect() {
    poll_ = avahi_threaded_poll_new();
    if (!poll_) return false;
    // The poll's thread has not started yet, so new_client runs without the lock; on failure the
    // poll is freed directly.
    if (!new_client()) {
        avahi_threaded_poll_free(poll_);
        poll_ = nullptr;
        return false;
    }
    // A failed start goes through close_connection, which also frees the client just made.
    if (avahi_threaded_poll_start(poll_) < 0) {
        close_connection();
        return false;
    }
    return true;
}

bool avahi_publisher::new_client() {
    int error = 0;
    // No-fail: without a daemon the client waits for one to appear. The client's first state
    // change is reported from inside avahi_client_new, before client_ is set.
    client_ = avahi_client_new(
        avahi_threaded_poll_get(poll_), AVAHI_CLIENT_NO_FAIL,
        [](AvahiClient* c, AvahiClientState s, void* self) { client_changed(c, s, self); }, this,
        &error);
    if (!client_) {
        osb::log(osb::log_level::warning, "app",
                 std::string("Bonjour: Avahi cannot be reached (") + avahi_strerror(error) +
                     "); the server is not announced on the local network");
        return false;
    }
    // With AVAHI_CLIENT_NO_FAIL a missing daemon leaves the client CONNECTING; a client already
    // running registers at once, because its first state callback was ignored.
    if (avahi_client_get_state(client_) == AVAHI_CLIENT_CONNECTING) {
        osb::log(osb::log_level::warning, "app",
                 "Bonjour: no Avahi daemon answers; the server is announced on the local "
                 "network once one starts");
    } else if (avahi_client_get_state(client_) == AVAHI_CLIENT_S_RUNNING) {
        register_service();
    }
    return true;
}

void avahi_publisher::close_connection() {
    // The poll thread is stopped first, so no callback runs while the group and the client are
    // freed; the group goes before its client.
    if (poll_) avahi_threaded_poll_stop(poll_);
    if (group_) avahi_entry_group_free(group_);
    group_ = nullptr;
    if (client_) avahi_client_free(client_);
    client_ = nullptr;
    if (poll_) avahi_threaded_poll_free(poll_);
    poll_ = nullptr;
}

bool avahi_publisher::publish(int port) {
    // The first publish connects; a failed connect leaves poll_ null, so the next call tries
    // again.
    if (!poll_ && !connect()) return false;
    poll_lock lock(poll_);
    // wanted_ is set only after connect, so the client made there registers nothing; the state
    // check below does the registering.
    wanted_ = true;
    port_ = port;
    if (!client_ && !new_client()) return false;  // the last one failed to come back
    if (avahi_client_get_state(client_) == AVAHI_CLIENT_S_RUNNING) register_service();
    return true;
}

void avahi_publisher::withdraw() {
    poll_lock lock(poll_);
    wanted_ = false;
    // Freeing the group takes the announcement off the network; the client stays, so a later
    // publish only builds a group again.
    drop_group();
}

void avahi_publisher::drop_group() {
    if (group_) avahi_entry_group_free(group_);
    group_ = nullptr;
}

void avahi_publisher::register_service() {
    if (!wanted_ || !client_) return;
    // The name is taken once, from the host name, and afterwards changes only on collisions, so a
    // republish keeps the name it had.
    if (name_.empty()) {
        const char* host = avahi_client_get_host_name(client_);
        name_ = host && *host ? host : "Kestrelview Server";
    }
    if (!group_) group_ = avahi_entry_group_new(client_, [](AvahiEntryGroup* g,
                                                            AvahiEntryGroupState s, void* self) {
        group_changed(g, s, self);
    }, this);
    if (!group_) return;
    // The reset clears any earlier service, so a republish with a new port replaces the entry
    // instead of adding a second one.
    avahi_entry_group_reset(group_);
    // Each collision switches to Avahi's alternative name and tries again, up to 10 times; if
    // every attempt collides, nothing is committed.
    for (int attempt = 0; attempt < 10; ++attempt) {
        int result = avahi_entry_group_add_service(
            group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), name_.c_str(),
            service_type, nullptr, nullptr, static_cast<uint16_t>(port_), nullptr);
        if (result == AVAHI_ERR_COLLISION) {
            char* other = avahi_alternative_service_name(name_.c_str());
            name_ = other;
            avahi_free(other);
            continue;
        }
        if (result < 0) {
            osb::log(
                osb::log_level::warning, "app",
                std::string("Bonjour: the service could not be added: ") + avahi_strerror(result));
            return;
        }
        // The commit sends the records; whether they took is reported later to group_changed.
        avahi_entry_group_commit(group_);
        return;
    }
}

void avahi_publisher::client_changed(AvahiClient* client, int state, void* self) {
    auto* me = static_cast<avahi_publisher*>(self);
    // Inside avahi_client_new client_ is not set yet; new_client() then registers itself.
    if (me->client_ != client) return;
    switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            if (me->wanted_) {
                osb::log(osb::log_level::info, "app",
                         "Bonjour: the Avahi daemon answers; announcing the server");
            }
            me->register_service();
            break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            // While the host name is being registered again or collides, the services are taken
            // back; the next RUNNING state adds them again through register_service.
            if (me->group_) avahi_entry_group_reset(me->group_);
            break;
        case AVAHI_CLIENT_FAILURE: {
            int error = avahi_client_errno(client);
            osb::log(osb::log_level::warning, "app",
                     std::string("Bonjour: the Avahi daemon went away (") + avahi_strerror(error) +
                         "); the server is announced again when it is back");
            // The group goes with its client; a new client waits for the daemon (on Avahi's
            // thread, which is where this runs).
            me->group_ = nullptr;
            // client_ is cleared before the free, so a callback made while freeing or during the
            // new client's creation finds no match and returns.
            me->client_ = nullptr;
            avahi_client_free(client);
            // Without a daemon the new client waits for one; a failure leaves client_ empty and the
            // next publish tries again.
            (void)me->new_client();
            break;
        }
        default:
            break;
    }
}

void avahi_publisher::group_changed(AvahiEntryGroup*, int state, void* self) {
    auto* me = static_cast<avahi_publisher*>(self);
    // A name clash found after the commit takes the next alternative name and registers again;
    // register_service resets the group first.
    if (state == AVAHI_ENTRY_GROUP_COLLISION) {
        char* other = avahi_alternative_service_name(me->name_.c_str());
        me->name_ = other;
        avahi_free(other);
        me->register_service();
    } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
        osb::log(osb::log_level::warning, "app", "Bonjour: the announcement failed");
    }
}

}  // namespace osb::platform
