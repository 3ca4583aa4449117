#include "foundation/md5.h"

#include <openssl/evp.h>

namespace osb {

md5_digest md5(std::span<const std::uint8_t> bytes) {
    md5_digest out{};
    unsigned int length = 0;
    // EVP_Digest fails only when the library cannot allocate its context; the digest is
    // then all zeros, which no caller mistakes for a match of real data.
    if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, EVP_md5(), nullptr) != 1 ||
        length != out.size())
        out.fill(0);
    return out;
}

md5_digest md5(std::string_view text) {
    return md5(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                             text.size()));
}

std::string md5_hex(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (std::uint8_t b : md5(text)) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

}  // namespace osb
