/*
 * Keeps the server password's digest in the Secret Service through libsecret's synchronous calls,
 * under one schema keyed by an account attribute. Loading prefers the digest item. When only the
 * older clear-text item exists, it is hashed with md5_hex, stored as the digest, and the
 * clear-text item is cleared. open_secret_service_store hands out a store only after a session bus
 * is found and a trial lookup gets an answer.
 */
#include "app/platform/secret_service_store.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>

#include "foundation/log.h"
#include "foundation/md5.h"
#include "foundation/platform/glib_owners.h"

namespace osb::platform {

namespace {

const SecretSchema* password_schema() {
    // account is the schema's only attribute; the null-named entry ends the attribute list.
    static const SecretSchema schema = {
        "org.kestrelview.Server.Password",
        SECRET_SCHEMA_NONE,
        {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}

// The item of the digest, and the clear-text item older versions kept.
constexpr const char* digest_account = "serverPasswordDigest";
constexpr const char* old_account = "serverPassword";

struct password_free {
    void operator()(gchar* password) const { secret_password_free(password); }
};

struct lookup_result {
    bool answered = false;
    std::optional<std::string> secret;
};

lookup_result lookup(const char* account) {
    GError* raw = nullptr;
    std::unique_ptr<gchar, password_free> found(
        secret_password_lookup_sync(password_schema(), nullptr, &raw, "account", account, nullptr));
    glib_error error(raw);
    lookup_result result;
    // answered separates a failing or unreachable service from an item that is merely missing.
    result.answered = !error;
    if (found) result.secret = std::string(found.get());
    return result;
}

bool store(const char* account, const std::string& secret) {
    GError* raw = nullptr;
    bool ok = secret_password_store_sync(password_schema(), SECRET_COLLECTION_DEFAULT,
                                         "Kestrelview Server password digest", secret.c_str(),
                                         nullptr, &raw, "account", account, nullptr);
    glib_error error(raw);
    // Success needs both a true return and no error.
    return ok && !error;
}

// True when no item of the account is left.
bool clear(const char* account) {
    GError* raw = nullptr;
    secret_password_clear_sync(password_schema(), nullptr, &raw, "account", account, nullptr);
    glib_error error(raw);
    return !error;
}

class secret_service_store : public credential_store {
  public:
    bool store_digest(const std::string& digest) override {
        // Only a well-formed digest is stored. The clear-text item is cleared afterwards, and a
        // failure of that clear is ignored.
        if (!is_password_digest(digest) || !store(digest_account, digest)) return false;
        clear(old_account);
        return true;
    }
    std::optional<std::string> load_digest() override {
        lookup_result found = lookup(digest_account);
        if (found.secret) {
            // A malformed digest item blocks migration: the clear-text item is not consulted.
            if (is_password_digest(*found.secret)) return found.secret;
            osb::log(osb::log_level::warning, "app",
                     "The Secret Service item of the server password is not a digest; it is "
                     "ignored");
            return std::nullopt;
        }
        lookup_result old = lookup(old_account);
        if (!old.secret) return std::nullopt;
        // The digest is returned even when storing it fails, so the caller still has it for this
        // run.
        std::string digest = md5_hex(*old.secret);
        if (store_digest(digest)) {
            osb::log(osb::log_level::info, "app",
                     "The clear-text password in the Secret Service was replaced by its digest");
        }
        return digest;
    }
    bool remove() override {
        // Both items are cleared, the digest first, even when the first clear fails.
        bool digest_gone = clear(digest_account);
        return clear(old_account) && digest_gone;
    }
    std::string description() const override { return "Secret Service"; }
};

}  // namespace

bool session_bus_present() {
    // A nonempty address counts as a configured bus. Otherwise a socket must exist at
    // $XDG_RUNTIME_DIR/bus, and an empty or relative runtime path is refused.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || *runtime != '/') return false;
    struct stat info;
    std::string socket = std::string(runtime) + "/bus";
    return ::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

std::unique_ptr<credential_store> open_secret_service_store() {
    if (!session_bus_present()) return nullptr;
    // A trial lookup of the digest item: any answer, whether found or not, shows that the service
    // responds.
    if (!lookup(digest_account).answered) return nullptr;
    return std::make_unique<secret_service_store>();
}

}  // namespace osb::platform
