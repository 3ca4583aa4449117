/*
 * Forms the login digest and guards the shared settings. Every setter and getter holds the one
 * mutex, so a getter returns a whole copy, never a half-written one.
 */
#include "server/server_settings.h"

#include <utility>

#include "foundation/md5.h"

namespace osb {

std::string server_login::digest() const {
    // An empty password_digest falls back to hashing the clear-text password.
    return password_digest.empty() ? md5_hex(password) : password_digest;
}

bool server_login::complete() const {
    // Compared with the digest of an empty string, so an empty password counts as incomplete
    // whichever field carries it.
    return !user_name.empty() && digest() != md5_hex("");
}

void server_settings::set_login(server_login login) {
    std::lock_guard lock(mutex_);
    login_ = std::move(login);
}

server_login server_settings::login() const {
    std::lock_guard lock(mutex_);
    return login_;
}

void server_settings::set_switches(data_switches switches) {
    std::lock_guard lock(mutex_);
    switches_ = switches;
}

data_switches server_settings::switches() const {
    std::lock_guard lock(mutex_);
    return switches_;
}

}  // namespace osb
