/*
 * Tests of osb::delegate_p1 and its functors. Each listener appends "name:value" to a shared log
 * and then runs its optional action, and each test compares the log with the order it expects.
 * Actions change, nest or destroy the delegate while it is being invoked. Together the tests pin
 * down equality, ordering, removal, blocking, pending additions, nesting, destruction by a handler
 * and how long the argument must live.
 */
#include "foundation/delegate.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using log_t = std::vector<std::string>;

// An observer that logs its name with the value and then runs an optional action.
struct listener {
    // Shared by every listener in a test and not owned, so the order of entries across listeners
    // can be checked.
    log_t* log;
    std::string name;
    std::function<void()> action;

    void on(const std::string& value) {
        log->push_back(name + ":" + value);
        // The action runs after the entry is logged, so anything a handler does to the delegate
        // shows up after its own entry.
        if (action) action();
    }
    void other(const std::string& value) { log->push_back(name + "/other:" + value); }
};

using text_funct = osb::delegate_funct_p1<listener, std::string>;

// Two calls on the same listener build equal functors, which remove relies on to find an earlier
// addition.
text_funct on(listener& l) {
    return {&l, &listener::on};
}

// A functor that reads its own state after its handler returns, so that freeing it during the
// call shows up under AddressSanitizer.
class probe : public osb::_delegate_funct_p1<std::string> {
  public:
    probe(std::function<void()> handler, int* total)
        : handler_(std::move(handler)), total_(total) {}
    // Equality is by identity, so a probe equals only itself and never its own clone.
    bool equals(const osb::_delegate_funct& other) const override { return &other == this; }
    // 99 differs from the kind 2 that delegate_funct_p1 reports, which makes this the "other kind"
    // row.
    int kind() const override { return 99; }
    std::unique_ptr<osb::_delegate_funct> clone() const override {
        return std::make_unique<probe>(*this);
    }
    void invoke() override {}
    void invoke(const std::string&) override {
        handler_();
        *total_ += marker_;
    }

  private:
    std::function<void()> handler_;
    int* total_;
    int marker_ = 1;
};

// Each row is checked in both directions, so equality must hold whichever functor is asked.
TEST(DelegateFunct, EqualityComparesKindTypeObjectAndMethod) {
    log_t log;
    listener a{&log, "a", {}}, b{&log, "b", {}};
    struct counter {
        void on(const std::string&) {}
    } c;
    const text_funct fa = on(a);
    const text_funct same = on(a);
    const text_funct other_object = on(b);
    const text_funct other_method(&a, &listener::other);
    const osb::delegate_funct_p1<counter, std::string> other_class(&c, &counter::on);
    int total = 0;
    const probe other_kind([] {}, &total);
    struct row {
        const char* what;
        const osb::_delegate_funct& other;
        bool equal;
    } rows[] = {
        {"same object and method", same, true},
        {"other object", other_object, false},
        {"other method", other_method, false},
        {"other observer class of the same kind", other_class, false},
        {"other kind", other_kind, false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(fa.equals(r.other), r.equal) << r.what;
        EXPECT_EQ(r.other.equals(fa), r.equal) << r.what;
    }
    EXPECT_EQ(fa.kind(), 2);
    text_funct dead = on(a);
    dead.dead = true;
    // A clone of a dead functor comes back live.
    EXPECT_FALSE(dead.clone()->dead);
}

TEST(Delegate, InvokesInOrderOfAddition) {
    log_t log;
    listener a{&log, "a", {}}, b{&log, "b", {}};
    osb::delegate_p1<std::string> d;
    d.invoke("nobody");  // nothing was ever added
    d.add(on(a));
    d.add(on(b));
    // A functor with a null object is added, but the expected log shows that invoking it logs
    // nothing.
    d.add(text_funct(nullptr, &listener::on));
    d.invoke("x");
    EXPECT_EQ(log, (log_t{"a:x", "b:x"}));
}

// The list is a, b, a. Removing a takes the first entry only, leaving b, a, which is the order
// both invocations log.
TEST(Delegate, RemoveTakesOnlyTheFirstMatch) {
    log_t log;
    listener a{&log, "a", {}}, b{&log, "b", {}};
    osb::delegate_p1<std::string> d;
    d.remove(on(a));  // no list yet: nothing happens
    d.add(on(a));
    d.add(on(b));
    d.add(on(a));
    d.remove(on(a));
    d.invoke("x");
    d.remove(text_funct(&a, &listener::other));  // never added: nothing happens
    d.invoke("y");
    EXPECT_EQ(log, (log_t{"b:x", "a:x", "b:y", "a:y"}));
}

// Blocking stops invoke but not add, so the listener added while blocked runs once the delegate is
// unblocked.
TEST(Delegate, AddWhileBlockedIsCalledAfterUnblocking) {
    log_t log;
    listener a{&log, "a", {}};
    osb::delegate_p1<std::string> d;
    d.blocked = true;
    d.add(on(a));
    d.invoke("blocked");
    EXPECT_TRUE(log.empty());
    d.blocked = false;
    d.invoke("open");
    EXPECT_EQ(log, (log_t{"a:open"}));
}

TEST(Delegate, HandlerChangesTheListWhileInvoked) {
    log_t log;
    osb::delegate_p1<std::string> d;
    listener late{&log, "late", {}}, c{&log, "c", {}}, twin{&log, "twin", {}};
    listener a{&log, "a", [&] {
                   // On "1" the log holds only "a:1", so the changes run once. On "2" the log
                   // already has two entries and the action returns.
                   if (log.size() > 1) return;
                   d.add(on(late));     // waits for the next invocation
                   d.remove(on(late));  // still pending: nothing happens
                   d.remove(on(c));     // the next one: not called
                   // Removing twice takes both equal twin functors, since each remove takes one.
                   d.remove(on(twin));  // two equal functors: both go
                   d.remove(on(twin));
               }};
    d.add(on(a));
    d.add(on(c));
    d.add(on(twin));
    d.add(on(twin));
    d.invoke("1");
    d.invoke("2");
    EXPECT_EQ(log, (log_t{"a:1", "a:2", "late:2"}));
}

// Outer "a" adds late and then invokes "inner", where late is still pending and does not run.
// After the inner pass it removes c, so the outer pass ends with b. On "next", late runs last.
TEST(Delegate, NestedInvocationFinishesBothAndOuterSeesRemovals) {
    log_t log;
    osb::delegate_p1<std::string> d;
    listener b{&log, "b", {}}, c{&log, "c", {}}, late{&log, "late", {}};
    bool nested = false;
    listener a{&log, "a", [&] {
                   if (std::exchange(nested, true)) return;
                   d.add(on(late));
                   d.invoke("inner");
                   d.remove(on(c));
               }};
    d.add(on(a));
    d.add(on(b));
    d.add(on(c));
    d.invoke("outer");
    EXPECT_EQ(log, (log_t{"a:outer", "a:inner", "b:inner", "c:inner", "b:outer"}));
    log.clear();
    d.invoke("next");
    EXPECT_EQ(log, (log_t{"a:next", "b:next", "late:next"}));
}

TEST(Delegate, DestroyedByItsHandlerStopsAndKeepsRunningFunctorsAlive) {
    // Each pass destroys the delegate from inside a handler. Without nesting, the probe runs once.
    // With nesting, the outer probe call starts a nested invocation whose probe call destroys it,
    // so total reaches 2 only if both probe calls can still read their state.
    for (bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "nested" : "outermost");
        auto d = std::make_unique<osb::delegate_p1<std::string>>();
        auto* raw = d.get();
        int total = 0;
        bool invoked_again = false;
        log_t log;
        listener after{&log, "after", {}};
        d->add(probe(
            [&] {
                if (nested && !invoked_again) {
                    invoked_again = true;
                    raw->invoke("again");  // the nested invocation destroys the delegate
                    return;
                }
                raw->add(on(after));  // left pending: freed with the delegate
                d.reset();
            },
            &total));
        // Added after the probe, so an empty log shows that invocation stops once the delegate is
        // gone.
        d->add(on(after));
        raw->invoke("x");
        EXPECT_EQ(d, nullptr);
        EXPECT_EQ(total, nested ? 2 : 1);
        EXPECT_TRUE(log.empty());
    }
}

// The test expects the second observer to get the full text even though the first one freed it, so
// invoke must not depend on the caller's reference staying valid.
TEST(Delegate, EveryObserverSeesTheValueAsInvoked) {
    // The first observer frees the text that was handed to invoke.
    auto owner = std::make_unique<std::string>("/photos/a.jpg");
    log_t log;
    listener first{&log, "first", [&] { owner.reset(); }}, second{&log, "second", {}};
    osb::delegate_p1<std::string> d;
    d.add(on(first));
    d.add(on(second));
    d.invoke(*owner);
    EXPECT_EQ(log, (log_t{"first:/photos/a.jpg", "second:/photos/a.jpg"}));
}

TEST(Delegate, ScalarAndListArguments) {
    struct sink {
        std::vector<int*> pointers;
        std::vector<std::vector<std::string>> lists;
        void on_pointer(int* p) { pointers.push_back(p); }
        void on_list(const std::vector<std::string>& l) { lists.push_back(l); }
    } s;
    int n = 3;
    osb::delegate_p1<int*> pointers;
    pointers.add(osb::delegate_funct_p1<sink, int*>(&s, &sink::on_pointer));
    // The pointer reaches the handler unchanged.
    pointers.invoke(&n);
    EXPECT_EQ(s.pointers, (std::vector<int*>{&n}));

    osb::delegate_p1<std::vector<std::string>> lists;
    lists.add(osb::delegate_funct_p1<sink, std::vector<std::string>>(&s, &sink::on_list));
    // A braced list builds the vector argument in place.
    lists.invoke({"/a", "/b"});
    EXPECT_EQ(s.lists, (std::vector<std::vector<std::string>>{{"/a", "/b"}}));
}

}  // namespace
