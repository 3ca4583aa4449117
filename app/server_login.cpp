/*
 * Builds the launch login from the settings' user name and the digest kept in the credential
 * store. A password still found in the settings is hashed with md5_hex and moved into the store
 * first.
 */
#include "app/server_login.h"

#include "foundation/log.h"
#include "foundation/md5.h"

namespace osb {

server_login load_server_login(const std::string& settings_path, const app_settings& settings,
                               credential_store& store) {
    server_login login;
    login.user_name = settings.user_name;
    if (settings.stray_password) {
        std::string digest = md5_hex(*settings.stray_password);
        // When the store refuses, the settings file is not rewritten, and the returned login
        // carries the digest computed here.
        if (!store.store_digest(digest)) {
            osb::log(osb::log_level::warning, "app",
                     "The server password in the settings could not be stored in the " +
                         store.description() + "; it stays in the settings for now");
            login.password_digest = digest;
            return login;
        }
        // The key is removed only after the store took the digest; a failed removal is just
        // logged.
        if (remove_setting(settings_path, "serverPassword")) {
            osb::log(osb::log_level::info, "app",
                     "Moved the server password from the settings to the " + store.description());
        } else {
            osb::log(osb::log_level::warning, "app",
                     "The server password was stored in the " + store.description() +
                         " but could not be removed from " + settings_path);
        }
    }
    // The digest is read back from the store; when nothing is stored, it is empty.
    login.password_digest = store.load_digest().value_or("");
    return login;
}

}  // namespace osb
