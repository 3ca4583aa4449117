// Observable properties: a value with a changing and a changed event.
#pragma once

#include <utility>

#include "foundation/event.h"

namespace osb {

// Set through set() so that observers see the change; read the value directly. Handlers of
// changing see the old value, handlers of changed the new one.
template <class T>
class property {
  public:
    property() = default;
    explicit property(T initial) : value(std::move(initial)) {}

    // When the new value differs from the stored one: fires changing, stores, fires changed.
    // Floating-point values differ when they compare unequal: a NaN always counts as a change,
    // and +0.0 equals -0.0.
    void set(T new_value) {
        if (value == new_value) return;
        changing.fire();
        value = std::move(new_value);
        changed.fire();
    }

    event changing;
    event changed;
    T value{};
};

// The boolean property.
class pbool : public property<bool> {
  public:
    using property<bool>::property;
};

}  // namespace osb
