/*
 * Wraps an OpenSSL EVP digest context in a hasher that latches the first failure in failed_:
 * update then does nothing, and finish reports false with an all-zero digest. finish sets the flag
 * after success too, so a context is finalised once. sha256 and sha256_hex build a one-shot digest
 * and its hex text on this.
 */
#include "foundation/sha256.h"

#include <openssl/evp.h>

namespace osb {

void sha256_hasher::context_free::operator()(void* context) const {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context));
}

sha256_hasher::sha256_hasher() : context_(EVP_MD_CTX_new()) {
    // A null context skips the init call, and failed_ then keeps update and finish from ever
    // passing it to OpenSSL.
    failed_ = !context_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_.get()), EVP_sha256(),
                                             nullptr) != 1;
}

sha256_hasher::~sha256_hasher() = default;

void sha256_hasher::update(std::span<const char> bytes) {
    if (failed_ || bytes.empty()) return;
    failed_ =
        EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_.get()), bytes.data(), bytes.size()) != 1;
}

bool sha256_hasher::finish(sha256_digest& out) {
    out.fill(0);
    unsigned int length = 0;
    if (failed_ ||
        EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_.get()), out.data(), &length) != 1 ||
        length != out.size()) {
        out.fill(0);
        failed_ = true;
        return false;
    }
    failed_ = true;  // a finished context takes no more bytes
    return true;
}

sha256_digest sha256(std::string_view bytes) {
    sha256_hasher hasher;
    hasher.update(bytes);
    sha256_digest out;
    // A failure leaves the all-zero digest, which no content's digest can be mistaken for.
    (void)hasher.finish(out);
    return out;
}

std::string sha256_hex(const sha256_digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (std::uint8_t b : digest) {
        // Example: the byte 0xA5 gives "a" then "5", so 32 bytes make the 64 characters reserved.
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

}  // namespace osb
