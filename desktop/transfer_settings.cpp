// The process-wide transfer limits.
#include "desktop/transfer_settings.h"

#include <mutex>

namespace osb {
namespace {

// One mutex guards the whole struct, so a reader gets a copy taken wholly before or after a set,
// never a mix.
std::mutex settings_mutex;
transfer_settings settings;

}  // namespace

void set_transfer_settings(const transfer_settings& given) {
    std::lock_guard lock(settings_mutex);
    settings = given;
}

transfer_settings current_transfer_settings() {
    std::lock_guard lock(settings_mutex);
    return settings;
}

}  // namespace osb
