// The three address texts of the status menu: the host's local IPv4 address, the public
// address of the local network (from the router, else from an address-check page) and
// whether the server can be reached from the internet on the public port.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/web_fetch.h"

namespace osb {

inline constexpr std::string_view unknown_address = "...";
inline constexpr std::string_view reachable_text = "Server accessible from the internet";
inline constexpr std::string_view unreachable_text = "Server not accessible from the internet";
// The reachability row while the probe runs.
inline constexpr std::string_view checking_text = "Server access from the internet: checking...";

// Whether the text is a dotted IPv4 address (as inet_pton reads one).
[[nodiscard]] bool is_ipv4(std::string_view text);
// Whether an IPv4 address lies in a private range (10/8, 172.16/12, 192.168/16).
[[nodiscard]] bool is_private_ipv4(std::string_view text);

// The first address that does not begin with "127" and has four dot-separated parts;
// "error" when the list is empty, "IPv4 address not available" when none qualifies.
std::string choose_local_address(const std::vector<std::string>& addresses);
// The host's interface addresses (IPv4 and IPv6) as text, in the system's order.
std::vector<std::string> host_addresses();

// The address in an address-check page: the text after the first "Address: " up to the next
// "<" (or the end), white space trimmed; "..." unless that is an IPv4 address.
std::string address_from_check_page(std::string_view page);

// "http://HOST/cgi-bin/check_ip.cgi"; "" when no host is set.
std::string check_page_url(std::string_view host);

// Computes the public address; one check-page fetch at a time. Callable from any thread.
class public_address_finder {
  public:
    public_address_finder(web_fetcher& fetcher, std::string check_host)
        : fetcher_(fetcher), check_host_(std::move(check_host)) {}
    // The router's address when it is an IPv4 address other than 0.0.0.0; else the check
    // page's; else "...". A failed fetch is logged.
    std::string find(const std::string& router_address);

  private:
    web_fetcher& fetcher_;
    std::string check_host_;
    std::mutex fetching_;
};

// Fetches "http://ADDRESS:PORT" and tells whether any text came back. No probe is sent when
// the address is not an IPv4 address: the server is then not accessible.
std::string reachability(web_fetcher& fetcher, std::string_view address, int port);

}  // namespace osb
