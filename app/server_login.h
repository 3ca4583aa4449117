// The server login at launch: the user name from the settings, the password's digest from the
// credential store, after moving a password still found in the settings into the store.
#pragma once

#include <string>

#include "app/credential_store.h"
#include "app/settings_file.h"
#include "server/server_settings.h"

namespace osb {

// A "serverPassword" in the settings is stored (as its digest) in the credential store and the
// key removed from the settings file only once the store took it; when the store refuses, the
// key stays and its digest is used for this run. The login carries the digest, never the
// password. Logs what it did, never the password.
server_login load_server_login(const std::string& settings_path, const app_settings& settings,
                               credential_store& store);

}  // namespace osb
