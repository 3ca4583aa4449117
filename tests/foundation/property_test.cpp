/*
 * Tests osb::property. set fires changing while the old value is still stored, then changed once
 * the new value is stored, and fires nothing when the value is equal. For floating types, 0 and -0
 * count as equal and NaN counts as different, even from NaN. A set made inside a changed handler
 * runs its own complete pair of events.
 */
#include "foundation/property.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// Counts the events of one property and records the value each handler saw.
template <class P>
struct watcher {
    using value_type = decltype(P::value);
    // The handlers read the value through this pointer, so each one records what was stored when
    // its event fired.
    P* property;
    std::vector<std::string> order;
    std::vector<value_type> seen_changing;
    std::vector<value_type> seen_changed;
    // This hook lets a test call set again from inside the changed handler.
    std::function<void()> after_changed;

    explicit watcher(P& p) : property(&p) {
        p.changing.connect(osb::funct<watcher>(this, &watcher::on_changing));
        p.changed.connect(osb::funct<watcher>(this, &watcher::on_changed));
    }
    void on_changing() {
        order.push_back("changing");
        seen_changing.push_back(property->value);
    }
    void on_changed() {
        order.push_back("changed");
        seen_changed.push_back(property->value);
        if (after_changed) after_changed();
    }
};

TEST(Property, SetFiresChangingWithOldThenChangedWithNewValue) {
    osb::property<std::string> p;
    watcher w(p);
    p.set("one");
    p.set("one");  // equal: nothing at all
    p.set("two");
    EXPECT_EQ(p.value, "two");
    EXPECT_EQ(w.order, (std::vector<std::string>{"changing", "changed", "changing", "changed"}));
    EXPECT_EQ(w.seen_changing, (std::vector<std::string>{"", "one"}));
    EXPECT_EQ(w.seen_changed, (std::vector<std::string>{"one", "two"}));
}

TEST(Property, IntAndBoolChangeOnlyOnDifferentValues) {
    osb::property<int> i(5);
    watcher wi(i);
    for (int v : {5, 6, 6, -1}) i.set(v);
    EXPECT_EQ(wi.seen_changed, (std::vector<int>{6, -1}));

    osb::pbool b;
    watcher wb(b);
    for (bool v : {false, true, true, false}) b.set(v);
    EXPECT_EQ(wb.seen_changed, (std::vector<bool>{true, false}));
}

template <class F>
void check_floating_rules() {
    const F nan = std::numeric_limits<F>::quiet_NaN();
    struct row {
        F stored;
        F next;
        bool fires;
    };
    // 0 to -0.0 fires nothing because the two compare equal. Any row involving NaN fires, NaN to
    // NaN included, because NaN equals nothing.
    const row rows[] = {
        {F(0), F(-0.0), false}, {F(1.5), F(1.5), false}, {F(1.5), F(2.5), true},
        {F(1.5), nan, true},    {nan, nan, true},        {nan, F(0), true},
    };
    for (const auto& r : rows) {
        osb::property<F> p(r.stored);
        watcher w(p);
        p.set(r.next);
        EXPECT_EQ(w.order.size(), r.fires ? 2u : 0u) << r.stored << " -> " << r.next;
    }
}

TEST(Property, FloatingPointDifferenceRules) {
    check_floating_rules<float>();
    check_floating_rules<double>();
}

// Setting 1 makes the handler set 2, which runs a second changing/changed pair. That second
// changing still sees 1, and the final value is 2.
TEST(Property, ChangedHandlerSettingAgainNestsAndLastValueStays) {
    osb::property<int> p;
    watcher w(p);
    w.after_changed = [&] {
        if (p.value == 1) p.set(2);
    };
    p.set(1);
    EXPECT_EQ(p.value, 2);
    EXPECT_EQ(w.order, (std::vector<std::string>{"changing", "changed", "changing", "changed"}));
    EXPECT_EQ(w.seen_changing, (std::vector<int>{0, 1}));
    EXPECT_EQ(w.seen_changed, (std::vector<int>{1, 2}));
}

}  // namespace
