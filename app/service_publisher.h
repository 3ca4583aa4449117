// The server's announcement on the local network (Bonjour, DNS-SD type "_dm_svr._tcp").
#pragma once

namespace osb {

class service_publisher {
  public:
    virtual ~service_publisher() = default;
    // Announces the service on the port; false when nothing could be published.
    [[nodiscard]] virtual bool publish(int port) = 0;
    // Withdraws the announcement; nothing when none stands.
    virtual void withdraw() = 0;
};

}  // namespace osb
