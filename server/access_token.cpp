/*
 * Makes and checks the access token a client sends: the MD5 digest of the user name and that of
 * the password, each as 32 lowercase hex digits, joined by a colon. md5_hex hashes through
 * OpenSSL's EVP interface, access_token joins the two digests, and token_matches rebuilds the
 * expected token and compares it with the one sent.
 */
#include "server/access_token.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

namespace osb {

namespace {

struct md_ctx_free {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

std::string md5_hex(std::string_view text) {
    std::unique_ptr<EVP_MD_CTX, md_ctx_free> ctx(EVP_MD_CTX_new());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), text.data(), text.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) {
        // Any OpenSSL failure gives empty text, which makes access_token just ":" and so fails the
        // 65-byte check in token_matches.
        return {};
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0x0f]);
    }
    return out;
}

std::string access_token(std::string_view user_name, std::string_view password) {
    return md5_hex(user_name) + ":" + md5_hex(password);
}

bool token_matches(std::string_view user_name, std::string_view password,
                   const std::optional<std::string>& sent) {
    if (user_name.empty() || password.empty() || !sent) return false;
    std::string expected = access_token(user_name, password);
    // The expected length is public (always 65), so only the bytes need hiding.
    if (expected.size() != 65 || sent->size() != expected.size()) return false;
    // CRYPTO_memcmp takes the same time wherever the bytes differ.
    return CRYPTO_memcmp(expected.data(), sent->data(), expected.size()) == 0;
}

}  // namespace osb
