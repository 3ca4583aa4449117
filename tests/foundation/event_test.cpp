/*
 * Tests of osb::event and its zero-argument functors: funct, and funct_p1, which binds a pointer
 * argument when it is built. A recorder logs its name and then runs its optional action, and each
 * test compares the log after firing. The tests cover functor equality and cloning, firing order,
 * disconnection, blocking, list changes made during firing, nested firing, and an event destroyed
 * by its own handler.
 */
#include "foundation/event.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using log_t = std::vector<std::string>;

// An observer that logs its name and then runs an optional action.
struct recorder {
    // Shared by every recorder in a test and not owned.
    log_t* log;
    std::string name;
    std::function<void()> action;

    void on() {
        log->push_back(name);
        if (action) action();
    }
    void other() { log->push_back(name + "/other"); }
    // Logs the value behind the pointer that was bound when the functor was built.
    void with(int* n) { log->push_back(name + ":" + std::to_string(*n)); }
};

struct unrelated {
    void on() {}
};

// Each call builds an equal functor, so disconnect can match an earlier connect.
osb::funct<recorder> on(recorder& r) {
    return {&r, &recorder::on};
}

// A functor that reads its own state after its handler returns, so that freeing it during the
// call shows up under AddressSanitizer.
class probe : public osb::_funct {
  public:
    probe(std::function<void()> handler, int* total)
        : handler_(std::move(handler)), total_(total) {}
    void invoke() override {
        handler_();
        *total_ += marker_;
    }
    // Identity equality: a probe matches only itself.
    bool equals(const osb::_funct& other) const override { return &other == this; }
    int kind() const override { return 99; }
    std::unique_ptr<osb::_funct> clone() const override { return std::make_unique<probe>(*this); }

  private:
    std::function<void()> handler_;
    int* total_;
    int marker_ = 1;
};

// Kinds 1 and 2 keep a funct and a funct_p1 unequal. Each row is checked in both directions.
TEST(Funct, EqualityComparesKindTypeObjectAndMethod) {
    log_t log;
    recorder a{&log, "a", {}}, b{&log, "b", {}};
    unrelated u;
    int one = 1, two = 2;
    const osb::funct<recorder> fa(&a, &recorder::on);
    const osb::funct_p1<recorder, int> pa1(&a, &recorder::with, &one);

    struct row {
        const char* what;
        const osb::_funct& other;
        bool equal;
    };
    const osb::funct<recorder> same(&a, &recorder::on);
    const osb::funct<recorder> other_object(&b, &recorder::on);
    const osb::funct<recorder> other_method(&a, &recorder::other);
    const osb::funct<unrelated> other_class(&u, &unrelated::on);
    const osb::funct_p1<recorder, int> p1(&a, &recorder::with, &two);
    const row rows[] = {
        {"same object and method", same, true},
        {"other object", other_object, false},
        {"other method", other_method, false},
        {"other observer class of the same kind", other_class, false},
        {"one-argument functor", p1, false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(fa.equals(r.other), r.equal) << r.what;
        EXPECT_EQ(r.other.equals(fa), r.equal) << r.what;
    }
    // Only the object and method are compared, so different bound pointers still match.
    EXPECT_TRUE(pa1.equals(p1)) << "the bound argument is not compared";
    EXPECT_EQ(fa.kind(), 1);
    EXPECT_EQ(pa1.kind(), 2);
}

TEST(Funct, CloneIsLiveAndNullObjectDoesNothing) {
    log_t log;
    recorder a{&log, "a", {}};
    osb::funct<recorder> f(&a, &recorder::on);
    f.dead = true;
    // The clone is live even though the source is dead, and it still equals the source.
    auto c = f.clone();
    EXPECT_FALSE(c->dead);
    EXPECT_TRUE(c->equals(f));
    c->invoke();
    EXPECT_EQ(log, (log_t{"a"}));

    // A null object makes invoke do nothing; the log gains only the bound call, which reads 7.
    osb::funct<recorder> null_object(nullptr, &recorder::on);
    null_object.invoke();
    int n = 7;
    osb::funct_p1<recorder, int> bound(&a, &recorder::with, &n);
    bound.invoke();
    EXPECT_EQ(log, (log_t{"a", "a:7"}));
}

// Connect does not remove duplicates: count is 4 with the null-object functor, and a fires twice.
TEST(Event, FiresInConnectionOrderAndTwiceWhenConnectedTwice) {
    log_t log;
    recorder a{&log, "a", {}}, b{&log, "b", {}};
    osb::event e;
    e.fire();  // nothing connected
    e.connect(on(a));
    e.connect(on(b));
    e.connect(on(a));
    e.connect(osb::funct<recorder>(nullptr, &recorder::on));
    EXPECT_EQ(e.count(), 4);
    e.fire();
    EXPECT_EQ(log, (log_t{"a", "b", "a"}));
}

TEST(Event, DisconnectMarksEveryEqualFunctor) {
    log_t log;
    recorder a{&log, "a", {}}, b{&log, "b", {}};
    int one = 1, two = 2;
    osb::event e;
    e.connect(on(a));
    e.connect(on(b));
    e.connect(on(a));
    e.connect(osb::funct_p1<recorder, int>(&b, &recorder::with, &one));
    e.connect(osb::funct_p1<recorder, int>(&b, &recorder::with, &two));
    // Unlike a delegate's remove, disconnect drops every equal functor, so both copies of a go.
    e.disconnect(on(a));
    // The bound argument is not compared, so one null-argument functor drops both funct_p1
    // entries.
    e.disconnect(osb::funct_p1<recorder, int>(&b, &recorder::with, nullptr));
    EXPECT_EQ(e.count(), 1);
    e.fire();
    e.disconnect(on(a));  // no longer there: nothing happens
    e.fire();
    EXPECT_EQ(log, (log_t{"b", "b"}));

    e.disconnect_all();
    EXPECT_EQ(e.count(), 0);
    e.fire();
    EXPECT_EQ(log, (log_t{"b", "b"}));
}

TEST(Event, BlockedFiresNothing) {
    log_t log;
    recorder a{&log, "a", {}};
    osb::event e;
    e.connect(on(a));
    e.blocked = true;
    e.fire();
    EXPECT_TRUE(log.empty());
    e.blocked = false;
    e.fire();
    EXPECT_EQ(log, (log_t{"a"}));
}

// First firing: self disconnects itself but still logs, a disconnects c so c is skipped, and late
// waits. Second firing: a, then late.
TEST(Event, HandlerChangesTheListWhileFiring) {
    log_t log;
    osb::event e;
    recorder c{&log, "c", {}}, late{&log, "late", {}};
    recorder self{&log, "self", {}};
    recorder a{&log, "a", [&] {
                   e.disconnect(on(c));  // a later functor: skipped now and later
                   e.connect(on(late));  // waits for the next firing
               }};
    self.action = [&] { e.disconnect(on(self)); };  // the running call still finishes
    e.connect(on(self));
    e.connect(on(a));
    e.connect(on(c));

    e.fire();
    EXPECT_EQ(log, (log_t{"self", "a"}));
    log.clear();
    e.fire();
    EXPECT_EQ(log, (log_t{"a", "late"}));
}

// Per the expected log, the nested firing runs d before a, b and c. The outer firing then skips c,
// which was disconnected afterwards, and count 3 leaves a, b and d with d last.
TEST(Event, NestedFiringFinishesBothAndOuterSeesDisconnects) {
    log_t log;
    osb::event e;
    int depth = 0;
    recorder b{&log, "b", {}}, c{&log, "c", {}}, d{&log, "d", {}};
    recorder a{&log, "a", [&] {
                   if (depth++ > 0) return;
                   e.connect(on(d));  // connected during the outer firing: first in the nested
                   e.fire();
                   e.disconnect(on(c));  // after the nested firing: the outer skips c
               }};
    e.connect(on(a));
    e.connect(on(b));
    e.connect(on(c));

    e.fire();
    EXPECT_EQ(log, (log_t{"a", "d", "a", "b", "c", "b"}));
    EXPECT_EQ(e.count(), 3);
    log.clear();
    // Makes a's action return at once on the next firing.
    depth = 1;
    e.fire();
    EXPECT_EQ(log, (log_t{"a", "b", "d"}));
}

// As with the delegate: total reaches 2 only if both the outer and the nested probe calls can read
// their state after the event is destroyed, and "after" never fires.
TEST(Event, DestroyedByItsHandlerStopsAndKeepsRunningFunctorsAlive) {
    for (bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "nested" : "outermost");
        auto e = std::make_unique<osb::event>();
        osb::event* raw = e.get();
        int total = 0;
        bool fired_again = false;
        log_t log;
        recorder after{&log, "after", {}};
        e->connect(probe(
            [&] {
                if (nested && !fired_again) {
                    fired_again = true;
                    raw->fire();  // the nested firing destroys the event
                    return;
                }
                e.reset();
            },
            &total));
        e->connect(on(after));
        raw->fire();
        EXPECT_EQ(e, nullptr);
        EXPECT_EQ(total, nested ? 2 : 1);
        EXPECT_TRUE(log.empty());
    }
}

// The running probe is disconnected and a nested firing finds nothing live. total 1 shows the
// probe was still readable after its handler returned.
TEST(Event, NestedFiringDoesNotFreeDisconnectedRunningFunctor) {
    osb::event e;
    int total = 0;
    int depth = 0;
    probe p(
        [&] {
            if (depth++ > 0) return;
            e.disconnect_all();
            e.fire();  // nothing live: must not free the running functor
        },
        &total);
    e.connect(p);
    e.fire();
    EXPECT_EQ(total, 1);
    EXPECT_EQ(e.count(), 0);
}

}  // namespace
