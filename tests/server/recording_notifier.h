// A user notifier for tests that keeps every notification posted to it, from any thread.
#pragma once

#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "server/user_notifier.h"

namespace osb::test {

class recording_notifier : public user_notifier {
  public:
    void post_user_notification(const std::string& title, const std::string& text,
                                bool sound) override {
        std::lock_guard lock(mutex_);
        posted_.emplace_back(title, text, sound);
    }
    std::vector<std::tuple<std::string, std::string, bool>> posted() const {
        std::lock_guard lock(mutex_);
        return posted_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::tuple<std::string, std::string, bool>> posted_;
};

}  // namespace osb::test
