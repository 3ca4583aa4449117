// Start at login: whether the program starts with the user's session, the switch, and the
// report of a change made anywhere (the desktop's own settings included).
#pragma once

#include <functional>
#include <string>

namespace osb {

class login_items {
  public:
    virtual ~login_items() = default;
    // Looked up afresh at every call, so changes made elsewhere count.
    [[nodiscard]] virtual bool startAtLogin() = 0;
    // True when the change was made; otherwise failureReason() says why and what to do next.
    [[nodiscard]] virtual bool setStartAtLogin(bool on) = 0;
    // The reason the last setStartAtLogin failed and the next step, one sentence a line; ""
    // after a success.
    virtual std::string failureReason() const { return {}; }
    // From now on `login_items_changed` is called (on a thread of the login items' own) whenever
    // what startAtLogin() reads may have changed, whoever changed it. Replaces an earlier
    // callback; an empty one stops the reports. Without a way to watch, nothing is reported.
    virtual void observe(std::function<void()> login_items_changed) { (void)login_items_changed; }
};

}  // namespace osb
