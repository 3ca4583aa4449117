// osb::shared_pbool: an observable boolean that several threads may set and read at once (the
// cancelled and done flags of envelopes and requests, the skip flag of pool jobs).
#pragma once

#include <atomic>
#include <mutex>

#include "foundation/event.h"

namespace osb {

// Read `value` directly from any thread; change it only through set(). Setters are serialised,
// so changing and changed fire once per change, on the setting thread; the events themselves
// take no lock, so their owner connects and disconnects on one thread at a time.
class shared_pbool {
  public:
    explicit shared_pbool(bool initial = false) : value(initial) {}
    shared_pbool(const shared_pbool&) = delete;
    shared_pbool& operator=(const shared_pbool&) = delete;

    // When the new value differs from the stored one: fires changing, stores, fires changed.
    // A handler may set the same flag again.
    void set(bool new_value) {
        std::lock_guard lock(setting_);
        if (value.load() == new_value) return;
        changing.fire();
        value.store(new_value);
        changed.fire();
    }

    event changing;
    event changed;
    std::atomic<bool> value;

  private:
    std::recursive_mutex setting_;
};

}  // namespace osb
