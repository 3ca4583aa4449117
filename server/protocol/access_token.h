// The access token every authorized request carries: the MD5 digests of the server's user name
// and password as lower-case hexadecimal, joined by ":", checked in constant time. The servlets'
// check of a request is in servlets/token_check.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/md5.h"  // md5_hex

namespace osb {

// md5_hex(user) + ":" + md5_hex(password): 65 characters.
std::string access_token(std::string_view user_name, std::string_view password);

// Whether the token a client sent matches the login. Never true while the user name or the
// password is empty (the token of two empty texts would be public), nor for a missing token.
// The comparison takes the same time wherever the texts differ.
[[nodiscard]] bool token_matches(std::string_view user_name, std::string_view password,
                                 const std::optional<std::string>& sent);
// The same check for a login of which only the password's digest (md5_hex) is known; the
// digest of the empty password never matches.
[[nodiscard]] bool token_matches_digest(std::string_view user_name,
                                        std::string_view password_digest,
                                        const std::optional<std::string>& sent);

}  // namespace osb
