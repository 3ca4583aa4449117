// A value made in place and never destroyed: for the statics that threads still running as
// the program exits (a pool's watcher, a worker's reaper) may use after the program's other
// statics are gone.
#pragma once

#include <new>
#include <utility>

namespace osb {

template <typename T>
class lasting {
  public:
    template <typename... Args>
    explicit lasting(Args&&... args) {
        ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
    }
    lasting(const lasting&) = delete;
    lasting& operator=(const lasting&) = delete;
    // No destructor: the value outlives every static destroyed at the exit.

    T& get() noexcept { return *std::launder(reinterpret_cast<T*>(storage_)); }

  private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace osb
