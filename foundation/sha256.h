// SHA-256 digests through OpenSSL's libcrypto: the check a copy makes of what it read from its
// source against what it reads back from the copy.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace osb {

using sha256_digest = std::array<std::uint8_t, 32>;

// A digest fed in pieces. A hasher whose library context could not be made, or that was fed
// after finish, reports failure from finish.
class sha256_hasher {
  public:
    sha256_hasher();
    ~sha256_hasher();
    sha256_hasher(const sha256_hasher&) = delete;
    sha256_hasher& operator=(const sha256_hasher&) = delete;

    void update(std::span<const char> bytes);
    // The digest of everything fed; false (out all zeros) when the library failed.
    [[nodiscard]] bool finish(sha256_digest& out);

  private:
    struct context_free {
        void operator()(void* context) const;
    };
    std::unique_ptr<void, context_free> context_;
    bool failed_ = false;
};

sha256_digest sha256(std::string_view bytes);
// The digest as 64 lower-case hexadecimal digits.
std::string sha256_hex(const sha256_digest& digest);

}  // namespace osb
