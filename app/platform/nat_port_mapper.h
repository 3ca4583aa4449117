// port_mapper on Linux: NAT-PMP through libnatpmp, and when the router does not answer it, UPnP
// IGD through libminiupnpc. It works on a thread of its own: the first result is reported
// within a few seconds (the router's silence counts as an error), the mapping is renewed at
// half the lifetime the router granted (a failed one is tried again later), and a change is
// reported only when the result differs from the last one. A gateway named in the options is
// asked by NAT-PMP alone (UPnP finds routers by multicast, which a named gateway does not steer).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "app/port_mapper.h"

namespace osb::platform {

class nat_port_mapper : public port_mapper {
  public:
    struct options {
        std::string gateway;  // an IPv4 address; "" for the default route's gateway
        std::chrono::milliseconds natpmp_wait{2500};
        std::chrono::milliseconds upnp_wait{2000};
        std::chrono::seconds lifetime{3600};
        std::chrono::seconds retry_after{600};
    };

    explicit nat_port_mapper(options o) : options_(std::move(o)) {}
    ~nat_port_mapper() override;

    bool open(std::uint16_t private_port, std::uint16_t public_port,
              change_handler changed) override;
    int error() const override;
    mapping_report report() const override;
    void close() override;

  private:
    enum class method { none, natpmp, upnp };

    void run();
    mapping_report attempt();
    mapping_report try_natpmp(std::uint32_t lifetime_seconds);
    mapping_report try_upnp();
    void remove_mapping();
    // Waits; false when the mapper is closing.
    bool pause(std::chrono::steady_clock::duration length);
    bool stopping() const;

    options options_;
    std::uint16_t private_port_ = 0;
    std::uint16_t public_port_ = 0;
    change_handler changed_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool reported_ = false;
    int open_error_ = 0;
    mapping_report last_;
    std::thread thread_;

    // Touched on the mapper's thread only.
    method mapped_ = method::none;
    std::uint32_t granted_lifetime_ = 0;  // seconds
    std::string upnp_control_url_;
    std::string upnp_service_type_;
};

}  // namespace osb::platform
