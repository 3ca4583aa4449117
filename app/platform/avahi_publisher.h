// Bonjour on Linux: the server announced through the Avahi daemon (libavahi-client) as a
// DNS-SD service of type "_dm_svr._tcp" named after the host, on the private port. Avahi's
// callbacks run on a threaded poll of its own; calls from the main thread take its lock.
// The client never fails for want of a daemon: without one a log line says so and it waits;
// whenever a daemon starts, or comes back after going away, the service is published again.
#pragma once

#include <string>

#include "app/service_publisher.h"

struct AvahiThreadedPoll;
struct AvahiClient;
struct AvahiEntryGroup;

namespace osb::platform {

class avahi_publisher : public service_publisher {
  public:
    avahi_publisher() = default;
    ~avahi_publisher() override;
    avahi_publisher(const avahi_publisher&) = delete;
    avahi_publisher& operator=(const avahi_publisher&) = delete;

    [[nodiscard]] bool publish(int port) override;
    void withdraw() override;

  private:
    [[nodiscard]] bool connect();
    // A client in no-fail mode; on Avahi's thread or with its lock held (or before it runs).
    [[nodiscard]] bool new_client();
    void close_connection();
    // With Avahi's lock held (or on its thread).
    void register_service();
    void drop_group();
    static void client_changed(AvahiClient* client, int state, void* self);
    static void group_changed(AvahiEntryGroup* group, int state, void* self);

    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    AvahiEntryGroup* group_ = nullptr;
    std::string name_;
    int port_ = 0;
    bool wanted_ = false;
};

}  // namespace osb::platform
