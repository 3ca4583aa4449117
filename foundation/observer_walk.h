// The record of one running walk over an observer list (an event firing or a delegate
// invocation), shared by osb::event and osb::delegate so that both survive re-entrant use.
#pragma once

#include <memory>
#include <utility>
#include <vector>

namespace osb::detail {

// A walk lives on the stack of the firing that runs it and links itself in front of the walk
// it interrupted (a handler may fire the same list again). Nothing is freed while any walk of
// the list runs. When the list's owner is destroyed during a walk, the owner hands its functors
// to the outermost walk, which frees them when it unwinds, after every running handler has
// returned; every walk of the chain is marked destroyed and must not touch the owner again.
template <class F>
class observer_walk {
  public:
    using list = std::vector<std::unique_ptr<F>>;

    explicit observer_walk(observer_walk*& head) : head_(head), outer_(head) { head_ = this; }
    ~observer_walk() {
        if (!destroyed_) head_ = outer_;
    }
    observer_walk(const observer_walk&) = delete;
    observer_walk& operator=(const observer_walk&) = delete;

    [[nodiscard]] bool outermost() const { return outer_ == nullptr; }
    // True once the owner of the list was destroyed: the walk must end at once.
    [[nodiscard]] bool destroyed() const { return destroyed_; }

    // Called by the owner's destructor with the head of its walk chain (may be null).
    static void owner_destroyed(observer_walk* head, list& first, list& second) noexcept {
        if (head == nullptr) return;
        observer_walk* outermost = head;
        for (observer_walk* w = head; w != nullptr; w = w->outer_) {
            w->destroyed_ = true;
            outermost = w;
        }
        outermost->kept_first_ = std::move(first);
        outermost->kept_second_ = std::move(second);
    }

  private:
    observer_walk*& head_;
    observer_walk* outer_;
    bool destroyed_ = false;
    list kept_first_;  // functors of a destroyed owner, freed with this walk
    list kept_second_;
};

}  // namespace osb::detail
