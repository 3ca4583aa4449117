// User notifications on the Linux desktop: each one is shown three seconds after its call
// through libnotify when a notification server answers, else written to the log. Callable from
// any thread; the call returns at once and the showing happens on a thread of the notifier.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "foundation/run_loop.h"
#include "server/user_notifier.h"

namespace osb::platform {

class desktop_notifier : public user_notifier {
  public:
    // Shows one notification; false when it could not be shown.
    using show_function =
        std::function<bool(const std::string& title, const std::string& text, bool sound)>;

    // show defaults to libnotify; tests give their own and a shorter delay.
    explicit desktop_notifier(std::chrono::milliseconds delay = std::chrono::seconds(3),
                              show_function show = {});
    // Notifications not yet shown are dropped.
    ~desktop_notifier() override;

    void post_user_notification(const std::string& title, const std::string& text,
                                bool play_sound) override;

  private:
    std::chrono::milliseconds delay_;
    show_function show_;
    bool uses_libnotify_ = false;
    bool closed_ = false;  // touched on the notifier's thread only
    run_loop loop_;
};

}  // namespace osb::platform
