// Delegates: observer lists that hand one argument to every observer, and their functors.
#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "foundation/observer_walk.h"

namespace osb {

// Scalars and pointers are handed over by value, everything else by reference to const.
template <class T>
using delegate_arg = std::conditional_t<std::is_scalar_v<T>, T, const T&>;

// Base of every functor a delegate holds. A delegate owns clones of the functors added to it.
class _delegate_funct {
  public:
    virtual ~_delegate_funct() = default;

    // Same kind, same dynamic type, same object and member function.
    [[nodiscard]] virtual bool equals(const _delegate_funct& other) const = 0;
    virtual int kind() const = 0;
    // A new heap copy whose dead mark is clear.
    virtual std::unique_ptr<_delegate_funct> clone() const = 0;
    virtual void invoke() = 0;

    // Set by remove during an invocation: never invoked again, freed later by the delegate.
    bool dead = false;

  protected:
    _delegate_funct() = default;
    _delegate_funct(const _delegate_funct&) = default;
    _delegate_funct& operator=(const _delegate_funct&) = default;
};

// Base of the functors that take the delegate's argument.
template <class T>
class _delegate_funct_p1 : public _delegate_funct {
  public:
    using _delegate_funct::invoke;
    virtual void invoke(delegate_arg<T> value) = 0;
};

// Calls a member function of an observer with the delegate's argument; nothing when the object
// is null.
template <class C, class T>
class delegate_funct_p1 : public _delegate_funct_p1<T> {
  public:
    using method_type = void (C::*)(delegate_arg<T>);

    delegate_funct_p1(C* object, method_type method) : object_(object), method_(method) {}

    [[nodiscard]] bool equals(const _delegate_funct& other) const override {
        if (other.kind() != kind() || typeid(other) != typeid(*this)) return false;
        const auto& o = static_cast<const delegate_funct_p1&>(other);
        return o.object_ == object_ && o.method_ == method_;
    }
    int kind() const override { return 2; }
    std::unique_ptr<_delegate_funct> clone() const override {
        auto copy = std::make_unique<delegate_funct_p1>(*this);
        copy->dead = false;
        return copy;
    }
    void invoke() override {}
    void invoke(delegate_arg<T> value) override {
        if (object_ != nullptr) (object_->*method_)(value);
    }

  private:
    C* object_;
    method_type method_;
};

// The observer list shared by every delegate. It takes no lock: all operations of one delegate
// run on one thread at a time. Handlers may add, remove, invoke the delegate again or destroy
// it: additions wait until the next invocation, removals are skipped at once, and no functor is
// freed while an invocation runs.
class delegate {
  public:
    delegate() = default;
    virtual ~delegate();
    delegate(const delegate&) = delete;
    delegate& operator=(const delegate&) = delete;

    // While true, invocations are ignored. The owner sets and clears it directly.
    bool blocked = false;

  protected:
    using list = std::vector<std::unique_ptr<_delegate_funct>>;
    using walk = detail::observer_walk<_delegate_funct>;

    // Clones f into the list (created by the first add), or into pending during an invocation.
    void add_functor(const _delegate_funct& f);
    // Takes out the first live functor of the list equal to f; during an invocation it is only
    // marked dead. Pending functors are not looked at.
    void remove_functor(const _delegate_funct& f);
    // Moves the pending functors behind the listed ones.
    void apply_pending();
    // Frees the functors removed during the invocation that just ended.
    void free_dead();

    std::optional<list> functors_;
    list pending_;
    walk* firing_ = nullptr;
};

// A delegate whose observers receive a value of type T.
template <class T>
class delegate_p1 : public delegate {
  public:
    void add(const _delegate_funct_p1<T>& f) { add_functor(f); }
    void remove(const _delegate_funct_p1<T>& f) { remove_functor(f); }

    // Hands the value to every live observer in the order they were added. Does nothing when
    // nobody was ever added or the delegate is blocked; pending additions then stay pending.
    // The value is taken as a copy, so every observer sees the same value even when one of
    // them changes or frees the object it was read from.
    void invoke(T value) {
        if (!functors_ || blocked) return;
        const bool outermost = firing_ == nullptr;
        if (outermost) apply_pending();
        walk w(firing_);
        // Nothing is added to or taken from the list while a walk runs, so indices stay valid.
        for (std::size_t i = 0; i < functors_->size(); ++i) {
            _delegate_funct* f = (*functors_)[i].get();
            if (f->dead) continue;
            static_cast<_delegate_funct_p1<T>*>(f)->invoke(value);
            if (w.destroyed()) return;
        }
        if (outermost) free_dead();
    }
};

}  // namespace osb
