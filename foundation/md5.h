// MD5 message digests (RFC 1321) through OpenSSL's libcrypto: the IPTC digest that the
// metadata writer stores beside an IIM block, and the hexadecimal digests of the server's
// access token.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace osb {

using md5_digest = std::array<std::uint8_t, 16>;

md5_digest md5(std::span<const std::uint8_t> bytes);
md5_digest md5(std::string_view text);
// The digest as 32 lower-case hexadecimal digits.
std::string md5_hex(std::string_view text);

}  // namespace osb
