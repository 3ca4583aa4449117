/*
 * Builds the access token from the MD5 hex digests of the user name and the password, and checks a
 * sent token against it. Empty logins, malformed digests and missing tokens are refused before
 * comparing; the bytes are then compared with OpenSSL's CRYPTO_memcmp.
 */
#include "server/protocol/access_token.h"

#include <openssl/crypto.h>

namespace osb {

std::string access_token(std::string_view user_name, std::string_view password) {
    return md5_hex(user_name) + ":" + md5_hex(password);
}

bool token_matches(std::string_view user_name, std::string_view password,
                   const std::optional<std::string>& sent) {
    // An empty password is refused before hashing; its digest would also be refused below.
    if (password.empty()) return false;
    return token_matches_digest(user_name, md5_hex(password), sent);
}

bool token_matches_digest(std::string_view user_name, std::string_view password_digest,
                          const std::optional<std::string>& sent) {
    // A hex MD5 digest is 32 characters, so any other length cannot be a digest.
    if (user_name.empty() || password_digest.size() != 32 || password_digest == md5_hex("") ||
        !sent) {
        return false;
    }
    std::string expected = md5_hex(user_name) + ":" + std::string(password_digest);
    // The expected length is public (always 65), so only the bytes need hiding.
    if (expected.size() != 65 || sent->size() != expected.size()) return false;
    return CRYPTO_memcmp(expected.data(), sent->data(), expected.size()) == 0;
}

}  // namespace osb
