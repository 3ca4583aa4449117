// Event connection, disconnection and firing.
#include "foundation/event.h"

#include <algorithm>

namespace osb {

event::~event() {
    walk::owner_destroyed(firing_, connected_, pending_);
}

void event::connect(const _funct& f) {
    pending_.push_back(f.clone());
}

void event::disconnect(const _funct& f) {
    for (auto* l : {&connected_, &pending_}) {
        for (auto& p : *l) {
            if (p->equals(f)) p->dead = true;
        }
    }
}

void event::disconnect_all() {
    for (auto* l : {&connected_, &pending_}) {
        for (auto& p : *l) p->dead = true;
    }
}

int event::count() const {
    int n = 0;
    for (const auto* l : {&connected_, &pending_}) {
        n += static_cast<int>(
            std::count_if(l->begin(), l->end(), [](const auto& p) { return !p->dead; }));
    }
    return n;
}

// Frees the dead functors and moves the pending live ones behind the connected ones. Runs only
// while no firing of this event runs.
void event::merge_pending() {
    std::erase_if(connected_, [](const auto& p) { return p->dead; });
    for (auto& p : pending_) {
        if (!p->dead) connected_.push_back(std::move(p));
    }
    pending_.clear();
}

void event::fire() {
    if (blocked) return;
    if (firing_ == nullptr) merge_pending();
    if (connected_.empty() && pending_.empty()) return;

    walk w(firing_);
    // In a nested firing, functors connected since the outer firing began come first.
    std::vector<_funct*> snapshot;
    snapshot.reserve(connected_.size() + pending_.size());
    for (auto* l : {&pending_, &connected_}) {
        for (auto& p : *l) {
            if (!p->dead) snapshot.push_back(p.get());
        }
    }
    for (_funct* f : snapshot) {
        if (f->dead) continue;
        f->invoke();
        if (w.destroyed()) return;
    }
}

}  // namespace osb
