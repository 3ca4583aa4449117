// The process-wide transfer settings changed for the life of an object, then put back.
#pragma once

#include "desktop/transfer_settings.h"

namespace osb::test {

class transfer_settings_scope {
  public:
    explicit transfer_settings_scope(const transfer_settings& settings)
        : before_(current_transfer_settings()) {
        set_transfer_settings(settings);
    }
    ~transfer_settings_scope() { set_transfer_settings(before_); }
    transfer_settings_scope(const transfer_settings_scope&) = delete;
    transfer_settings_scope& operator=(const transfer_settings_scope&) = delete;

  private:
    transfer_settings before_;
};

}  // namespace osb::test
