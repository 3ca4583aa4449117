/*
 * Turns host and network data into the status menu's address texts. It checks dotted IPv4 text
 * with inet_pton, picks a local address from the getifaddrs list, and pulls the public address out
 * of an address-check page. It also probes whether the server can be reached with a plain HTTP
 * fetch. public_address_finder::find prefers the router's address and fetches the check page only
 * when it must, one fetch at a time.
 */
#include "app/addresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <memory>

#include "foundation/log.h"

namespace osb {

bool is_ipv4(std::string_view text) {
    if (text.empty() || text.size() > 15) return false;
    std::string copy(text);
    in_addr address{};
    return ::inet_pton(AF_INET, copy.c_str(), &address) == 1;
}

bool is_private_ipv4(std::string_view text) {
    std::string copy(text);
    in_addr address{};
    if (::inet_pton(AF_INET, copy.c_str(), &address) != 1) return false;
    std::uint32_t a = ntohl(address.s_addr);
    return (a >> 24) == 10 || (a >> 20) == ((172u << 4) | 1u) || (a >> 16) == ((192u << 8) | 168u);
}

std::string choose_local_address(const std::vector<std::string>& addresses) {
    if (addresses.empty()) return "error";
    for (const std::string& address : addresses) {
        // Text starting with "127" is skipped as loopback. A count of exactly three dots is the
        // only IPv4 test.
        if (address.rfind("127", 0) == 0) continue;
        std::size_t dots = 0;
        for (char c : address) dots += c == '.';
        if (dots == 3) return address;
    }
    return "IPv4 address not available";
}

std::vector<std::string> host_addresses() {
    std::vector<std::string> out;
    ifaddrs* raw = nullptr;
    if (::getifaddrs(&raw) != 0) return out;
    // The unique_ptr hands the list to freeifaddrs on each return after this point.
    std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> list(raw, ::freeifaddrs);
    for (ifaddrs* entry = raw; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr) continue;
        // The buffer is sized for the longer IPv6 form, so it fits either family.
        char text[INET6_ADDRSTRLEN] = {};
        if (entry->ifa_addr->sa_family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(entry->ifa_addr);
            if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) out.emplace_back(text);
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(entry->ifa_addr);
            if (::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text)) out.emplace_back(text);
        }
    }
    return out;
}

std::string address_from_check_page(std::string_view page) {
    constexpr std::string_view marker = "Address: ";
    std::size_t start = page.find(marker);
    if (start == std::string_view::npos) return std::string(unknown_address);
    std::string_view rest = page.substr(start + marker.size());
    rest = rest.substr(0, rest.find('<'));
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
    while (!rest.empty() && is_space(rest.back())) rest.remove_suffix(1);
    if (!is_ipv4(rest)) return std::string(unknown_address);
    return std::string(rest);
}

std::string check_page_url(std::string_view host) {
    if (host.empty()) return {};
    return "http://" + std::string(host) + "/cgi-bin/check_ip.cgi";
}

std::string public_address_finder::find(const std::string& router_address) {
    if (is_ipv4(router_address) && router_address != "0.0.0.0") return router_address;
    std::string url = check_page_url(check_host_);
    if (url.empty()) return std::string(unknown_address);
    // Only the fetch is locked, so callers that take the router shortcut above never wait.
    std::lock_guard lock(fetching_);
    fetch_result page = fetcher_.fetch(url);
    if (!page.ok) {
        osb::log(osb::log_level::warning, "app",
                 "Oops... g " + std::to_string(page.code) + ", " + page.error);
        return std::string(unknown_address);
    }
    return address_from_check_page(page.text);
}

std::string reachability(web_fetcher& fetcher, std::string_view address, int port) {
    if (!is_ipv4(address)) return std::string(unreachable_text);
    fetch_result answer =
        fetcher.fetch("http://" + std::string(address) + ":" + std::to_string(port));
    // answer.ok alone decides the result; the response text is not read.
    return std::string(answer.ok ? reachable_text : unreachable_text);
}

}  // namespace osb
