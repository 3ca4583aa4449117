// The user notifications the server posts (authorization refused, a failed change to files,
// server ready): a title, a short text and optionally the default sound. Implementations are
// callable from any thread and return at once.
#pragma once

#include <string>

namespace osb {

class user_notifier {
  public:
    virtual ~user_notifier() = default;
    virtual void post_user_notification(const std::string& title, const std::string& text,
                                        bool play_sound) = 0;
};

}  // namespace osb
