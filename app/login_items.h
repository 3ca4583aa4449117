// Start at login: whether the program starts with the user's session, and the switch.
#pragma once

namespace osb {

class login_items {
  public:
    virtual ~login_items() = default;
    // Looked up afresh at every call, so changes made elsewhere count.
    virtual bool start_at_login() = 0;
    // True when the change was made.
    virtual bool set_start_at_login(bool on) = 0;
};

}  // namespace osb
