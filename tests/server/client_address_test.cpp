// A client's address as the server logs it and as it counts the client's connections (an
// IPv6 client by its /64 network, an IPv4 one, also when mapped into IPv6, by its address),
// and the per-client gate of log lines, whose memory stays bounded under a flood of addresses.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <string>

#include "server/http/client_address.h"
#include "server/http/rate_gate.h"

namespace osb {
namespace {

// The socket address of a text address: "203.0.113.5" as IPv4, anything with ":" as IPv6.
sockaddr_storage socket_address(const std::string& text) {
    sockaddr_storage address{};
    if (text.find(':') == std::string::npos) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(50000);
        EXPECT_EQ(::inet_pton(AF_INET, text.c_str(), &v4->sin_addr), 1) << text;
    } else {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(50000);
        v6->sin6_scope_id = 2;
        EXPECT_EQ(::inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr), 1) << text;
    }
    return address;
}

TEST(ClientAddress, TextAndCountingKey) {
    struct row {
        std::string address;
        std::string text;
        std::string key;
    } rows[] = {
        {"203.0.113.5", "203.0.113.5", "203.0.113.5"},
        {"127.0.0.1", "127.0.0.1", "127.0.0.1"},
        {"::ffff:203.0.113.5", "203.0.113.5", "203.0.113.5"},
        {"::ffff:127.0.0.1", "127.0.0.1", "127.0.0.1"},
        {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", "2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2:ffff:ffff:ffff:ffff",
         "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"2001:db8::", "2001:db8::", "2001:db8::/64"},
        {"fe80::1234:5678", "fe80::1234:5678", "fe80::/64"},
        {"::1", "::1", "::/64"},
        {"::", "::", "::/64"},
    };
    for (const row& r : rows) {
        const sockaddr_storage address = socket_address(r.address);
        EXPECT_EQ(address_text(address), r.text) << r.address;
        EXPECT_EQ(client_key(address), r.key) << r.address;
    }
    sockaddr_storage unknown{};
    unknown.ss_family = AF_UNIX;
    EXPECT_EQ(address_text(unknown), "");
    EXPECT_EQ(client_key(unknown), "");
}

TEST(AddressLogGate, OncePerIntervalForEachClient) {
    using std::chrono::seconds;
    address_log_gate gate(seconds(1));
    const address_log_gate::clock::time_point t0{};
    EXPECT_TRUE(gate.pass("a", t0));
    EXPECT_FALSE(gate.pass("a", t0 + std::chrono::milliseconds(999)));
    EXPECT_TRUE(gate.pass("b", t0 + std::chrono::milliseconds(999)));
    EXPECT_TRUE(gate.pass("a", t0 + seconds(1)));
    EXPECT_FALSE(gate.pass("a", t0 + seconds(1)));
}

TEST(AddressLogGate, RemembersABoundedNumberOfClients) {
    using std::chrono::seconds;
    address_log_gate gate(seconds(1), 8);
    const address_log_gate::clock::time_point t0{};
    // A flood of new clients within one interval: the first ones are logged, the rest are not
    // remembered (nor logged) until the remembered ones are old enough to forget.
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(gate.pass("c" + std::to_string(i), t0), i < 8) << i;
    EXPECT_LE(gate.remembered(), 8u);
    EXPECT_FALSE(gate.pass("c0", t0));
    EXPECT_TRUE(gate.pass("new", t0 + seconds(1)));
    EXPECT_LE(gate.remembered(), 8u);
    // Only the bound on what the gate remembers matters here.
    for (int i = 0; i < 1000; ++i) (void)gate.pass("d" + std::to_string(i), t0 + seconds(2 + i));
    EXPECT_LE(gate.remembered(), 8u);
}

}  // namespace
}  // namespace osb
