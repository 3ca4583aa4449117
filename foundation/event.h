// Events: argument-less observer lists, and the functors that bind an observer object and one
// of its member functions to them.
#pragma once

#include <memory>
#include <typeinfo>
#include <vector>

#include "foundation/observer_walk.h"

namespace osb {

// Base of every functor an event holds. An event owns clones of the functors connected to it.
class _funct {
  public:
    virtual ~_funct() = default;

    virtual void invoke() = 0;
    // Same kind, same dynamic type, same object and member function.
    [[nodiscard]] virtual bool equals(const _funct& other) const = 0;
    virtual int kind() const = 0;
    // A new heap copy whose dead mark is clear.
    virtual std::unique_ptr<_funct> clone() const = 0;

    // Set by disconnect: a dead functor is never invoked again and is freed later by its event.
    bool dead = false;

  protected:
    _funct() = default;
    _funct(const _funct&) = default;
    _funct& operator=(const _funct&) = default;
};

// Calls a member function without arguments on an observer; nothing when the object is null.
template <class T>
class funct : public _funct {
  public:
    using method_type = void (T::*)();

    funct(T* object, method_type method) : object_(object), method_(method) {}

    void invoke() override {
        if (object_ != nullptr) (object_->*method_)();
    }
    [[nodiscard]] bool equals(const _funct& other) const override {
        if (other.kind() != kind() || typeid(other) != typeid(*this)) return false;
        const auto& o = static_cast<const funct&>(other);
        return o.object_ == object_ && o.method_ == method_;
    }
    int kind() const override { return 1; }
    std::unique_ptr<_funct> clone() const override {
        auto copy = std::make_unique<funct>(*this);
        copy->dead = false;
        return copy;
    }

  private:
    T* object_;
    method_type method_;
};

// Calls a member function on an observer with a bound argument. The bound argument takes no part
// in equals: two such functors differing only in it are equal.
template <class T, class P>
class funct_p1 : public _funct {
  public:
    using method_type = void (T::*)(P*);

    funct_p1(T* object, method_type method, P* argument)
        : object_(object), method_(method), argument_(argument) {}

    void invoke() override {
        if (object_ != nullptr) (object_->*method_)(argument_);
    }
    [[nodiscard]] bool equals(const _funct& other) const override {
        if (other.kind() != kind() || typeid(other) != typeid(*this)) return false;
        const auto& o = static_cast<const funct_p1&>(other);
        return o.object_ == object_ && o.method_ == method_;
    }
    int kind() const override { return 2; }
    std::unique_ptr<_funct> clone() const override {
        auto copy = std::make_unique<funct_p1>(*this);
        copy->dead = false;
        return copy;
    }

  private:
    T* object_;
    method_type method_;
    P* argument_;
};

// An observer list without arguments. Handlers run on the firing thread, in connection order.
// An event takes no lock: its owner keeps the operations of one event on one thread at a time.
// Handlers may connect, disconnect, fire the event again or destroy it: functors connected during
// a firing wait until the next one, disconnected ones are skipped at once, and no functor is
// freed while any firing of the event runs.
class event {
  public:
    event() = default;
    virtual ~event();
    event(const event&) = delete;
    event& operator=(const event&) = delete;

    // Adds a clone of f; the first firing that begins afterwards calls it. The same functor
    // connected twice is called twice.
    void connect(const _funct& f);
    // Marks dead every connected functor equal to f. Frees nothing.
    void disconnect(const _funct& f);
    void disconnect_all();
    void fire();
    // Number of functors that are not dead.
    int count() const;

    // While true, fire does nothing. The owner sets and clears it directly.
    bool blocked = false;

  private:
    using list = std::vector<std::unique_ptr<_funct>>;
    using walk = detail::observer_walk<_funct>;

    void merge_pending();

    list connected_;
    list pending_;
    walk* firing_ = nullptr;
};

}  // namespace osb
