// Delegate list maintenance: adding, removing and applying pending functors.
#include "foundation/delegate.h"

#include <algorithm>

namespace osb {

// Passes the running walk, if any, so an invocation still on the stack learns through destroyed()
// that this delegate is gone.
delegate::~delegate() {
    if (functors_) {
        walk::owner_destroyed(firing_, *functors_, pending_);
    }
}

void delegate::add_functor(const _delegate_funct& f) {
    // While a walk runs, the clone goes to pending_, which keeps the list that invoke indexes
    // unchanged.
    if (!functors_) functors_.emplace();
    (firing_ != nullptr ? pending_ : *functors_).push_back(f.clone());
}

void delegate::remove_functor(const _delegate_funct& f) {
    if (!functors_) return;
    auto it = std::find_if(functors_->begin(), functors_->end(),
                           [&](const auto& p) { return !p->dead && p->equals(f); });
    if (it == functors_->end()) return;
    // Erasing mid-walk would shift the indices invoke steps through, so the functor is only marked
    // dead; free_dead erases it after the outermost walk.
    if (firing_ != nullptr) {
        (*it)->dead = true;
    } else {
        functors_->erase(it);
    }
}

void delegate::apply_pending() {
    if (!functors_ || blocked) return;
    for (auto& p : pending_) functors_->push_back(std::move(p));
    pending_.clear();
}

void delegate::free_dead() {
    if (functors_) std::erase_if(*functors_, [](const auto& p) { return p->dead; });
}

}  // namespace osb
