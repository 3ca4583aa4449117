// port_mapper on Linux: NAT-PMP through libnatpmp and UPnP IGD through libminiupnpc, asked side
// by side within one budget (2.5 seconds): NAT-PMP's answer is taken when it comes, else the
// gateway UPnP's one search found. It works on a thread of its own: the first result is
// reported within the budget and a little (the router's silence is an error, told in words),
// the mapping is renewed at half the lifetime the router granted (a failed one is tried again
// later), and a change is reported only when the result differs from the last one. A gateway
// named in the options steers NAT-PMP; UPnP searches by multicast on the interface named (the
// default route's without one).
#pragma once

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/port_mapper.h"

struct UPNPDev;

namespace osb::platform {

class nat_port_mapper : public port_mapper {
  public:
    struct options {
        std::string gateway;  // an IPv4 address; "" for the default route's gateway
        // The wait for the routers' answers, NAT-PMP and UPnP at once.
        std::chrono::milliseconds budget{2500};
        // The interface (address or name) UPnP's search goes out on; "" for the default.
        std::string upnp_interface;
        std::chrono::seconds lifetime{3600};
        std::chrono::seconds retry_after{600};
    };

    explicit nat_port_mapper(options o) : options_(std::move(o)) {}
    ~nat_port_mapper() override;

    [[nodiscard]] bool open(std::uint16_t private_port, std::uint16_t public_port,
                            change_handler changed) override;
    int error() const override;
    mapping_report report() const override;
    void close() override;

  private:
    enum class method { none, natpmp, upnp };

    void run();
    // What one UPnP search found: the devices that answered (freed by the list's own
    // function), or the search's error code.
    struct upnp_search {
        std::shared_ptr<UPNPDev> devices;
        int code = 0;
    };
    mapping_report attempt();
    mapping_report try_natpmp(std::uint32_t lifetime_seconds,
                              std::chrono::steady_clock::time_point deadline,
                              std::string* gateway_asked);
    upnp_search search_upnp() const;
    mapping_report try_upnp(upnp_search& found);
    void remove_mapping();
    // Waits; false when the mapper is closing.
    [[nodiscard]] bool pause(std::chrono::steady_clock::duration length);
    [[nodiscard]] bool stopping() const;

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
    // A UPnP search still running after NAT-PMP answered; waited for before the next one.
    std::future<upnp_search> pending_search_;
};

}  // namespace osb::platform
