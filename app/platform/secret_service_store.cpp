#include "app/platform/secret_service_store.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>

#include "foundation/platform/glib_owners.h"

namespace osb::platform {

namespace {

const SecretSchema* password_schema() {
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

constexpr const char* account = "serverPassword";

struct password_free {
    void operator()(gchar* password) const { secret_password_free(password); }
};

struct lookup_result {
    bool answered = false;
    std::optional<std::string> password;
};

lookup_result lookup() {
    GError* raw = nullptr;
    std::unique_ptr<gchar, password_free> found(
        secret_password_lookup_sync(password_schema(), nullptr, &raw, "account", account, nullptr));
    glib_error error(raw);
    lookup_result result;
    result.answered = !error;
    if (found) result.password = std::string(found.get());
    return result;
}

class secret_service_store : public credential_store {
  public:
    bool store_password(const std::string& password) override {
        GError* raw = nullptr;
        bool ok = secret_password_store_sync(password_schema(), SECRET_COLLECTION_DEFAULT,
                                             "Kestrelview Server password", password.c_str(),
                                             nullptr, &raw, "account", account, nullptr);
        glib_error error(raw);
        return ok && !error;
    }
    std::optional<std::string> load_password() override { return lookup().password; }
    std::string description() const override { return "Secret Service"; }
};

}  // namespace

bool session_bus_present() {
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
    if (!lookup().answered) return nullptr;
    return std::make_unique<secret_service_store>();
}

}  // namespace osb::platform
