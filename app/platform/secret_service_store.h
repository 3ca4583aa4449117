// The server password in the desktop's Secret Service (GNOME Keyring, KWallet) via libsecret.
#pragma once

#include <memory>

#include "app/credential_store.h"

namespace osb::platform {

// Whether a D-Bus session bus can be reached without starting one (DBUS_SESSION_BUS_ADDRESS,
// or the bus socket in $XDG_RUNTIME_DIR).
[[nodiscard]] bool session_bus_present();

// A store over the Secret Service, or none when no session bus is present or the service does
// not answer a lookup.
std::unique_ptr<credential_store> open_secret_service_store();

}  // namespace osb::platform
