// The stream base and the adapter: defaults, the rest of a stream, mirroring.
#include "foundation/stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/mem_stream.h"

namespace osb {
namespace {

// A bare stream starts with every flag false and every value zero, and it does nothing: seek and
// close return false, and read and write move no bytes.
TEST(Stream, BaseDoesNothing) {
    stream s;
    EXPECT_FALSE(s.opened.value);
    EXPECT_FALSE(s.writable.value);
    EXPECT_FALSE(s.seekable.value);
    EXPECT_EQ(s.name.value, "");
    EXPECT_EQ(s.size.value, 0);
    EXPECT_EQ(s.position.value, 0);
    EXPECT_EQ(s.extra1.value, 0);
    EXPECT_EQ(s.extra2.value, 0);
    char buffer[4] = {};
    EXPECT_FALSE(s.seek(0, seek_start));
    EXPECT_EQ(s.read(buffer, 0, 4), 0);
    EXPECT_EQ(s.write(std::span<const char>(buffer), 0, 4), 0);
    EXPECT_FALSE(s.close());
    EXPECT_EQ(s.read_rest(), "");
}

TEST(Stream, ReadRest) {
    // The data holds two NUL bytes, so read_rest must return every byte rather than stop at the
    // first zero.
    const std::string data("ab\0\0cd", 6);
    struct rest_case {
        std::int64_t seek_to;
        std::string expected;
    };
    // A memory stream accepts a seek past the end (9), and the rest read from there is empty.
    const rest_case cases[] = {{0, data}, {2, std::string("\0\0cd", 4)}, {6, ""}, {9, ""}};
    for (const rest_case& c : cases) {
        mem_stream s;
        s.open();
        ASSERT_EQ(s.write(data, 0, 6), 6);
        ASSERT_TRUE(s.seek(c.seek_to, seek_start));
        EXPECT_EQ(s.read_rest(), c.expected) << "from " << c.seek_to;
        // After read_rest the position is at the end, 6, unless it was already beyond: from 9 it
        // stays at 9.
        EXPECT_EQ(s.position.value, std::max<std::int64_t>(c.seek_to, 6));
    }
}

// Counts one property's events.
struct event_counter {
    int changing = 0;
    int changed = 0;
    void on_changing() { ++changing; }
    void on_changed() { ++changed; }
    // Works for any property that has changing and changed signals.
    template <class P>
    void watch(P& p) {
        p.changing.connect(funct(this, &event_counter::on_changing));
        p.changed.connect(funct(this, &event_counter::on_changed));
    }
};

TEST(AdapterStream, WithoutInnerStream) {
    adapter_stream a;
    char buffer[4] = {};
    EXPECT_EQ(a.inner(), nullptr);
    EXPECT_FALSE(a.seek(0, seek_start));
    EXPECT_EQ(a.read(buffer, 0, 4), 0);
    EXPECT_EQ(a.write(std::span<const char>(buffer), 0, 4), 0);
    EXPECT_FALSE(a.close());
}

// The adapter copies the inner stream's flags and values when attached, then follows the inner
// properties' events.
TEST(AdapterStream, MirrorsTheInnerStream) {
    mem_stream inner;
    inner.open();
    inner.name.set("memory");
    inner.extra1.set(5);
    inner.extra2.set(6);
    ASSERT_EQ(inner.write("abcdef", 0, 6), 6);
    adapter_stream a;
    a.attach(inner);
    EXPECT_FALSE(a.owns());
    EXPECT_TRUE(a.opened.value);
    EXPECT_TRUE(a.writable.value);
    EXPECT_TRUE(a.seekable.value);
    EXPECT_EQ(a.name.value, "memory");
    EXPECT_EQ(a.size.value, 6);
    EXPECT_EQ(a.position.value, 6);
    EXPECT_EQ(a.extra1.value, 5);
    EXPECT_EQ(a.extra2.value, 6);

    event_counter position_events;
    position_events.watch(a.position);
    // One seek on the inner stream gives exactly one changing and one changed event on the
    // adapter's mirrored position.
    ASSERT_TRUE(inner.seek(2, seek_start));
    EXPECT_EQ(position_events.changing, 1);
    EXPECT_EQ(position_events.changed, 1);
    EXPECT_EQ(a.position.value, 2);

    // Operations through the adapter move the inner stream, and the mirror follows.
    char got[2] = {};
    EXPECT_EQ(a.read(got, 0, 2), 2);
    EXPECT_EQ(std::string(got, 2), "cd");
    EXPECT_EQ(inner.position.value, 4);
    EXPECT_EQ(a.position.value, 4);
    // Writing three bytes at position 4 of six overwrites "ef" and adds one byte, so the size
    // becomes 7.
    EXPECT_EQ(a.write("XYZ", 0, 3), 3);
    EXPECT_EQ(a.size.value, 7);
    inner.extra2.set(9);
    EXPECT_EQ(a.extra2.value, 9);

    // close is not forwarded.
    EXPECT_FALSE(a.close());
    // The inner stream stays open.
    EXPECT_TRUE(inner.opened.value);
}

TEST(AdapterStream, LetsGoOfTheInnerStream) {
    mem_stream inner;
    inner.open();
    {
        adapter_stream a;
        a.attach(inner);
    }
    // The adapter's handlers were disconnected: changing the inner stream touches nothing freed.
    inner.position.set(3);
    inner.name.set("after");
    // No handler is left on the inner position once the adapter is destroyed.
    EXPECT_EQ(inner.position.changed.count(), 0);

    // Attaching another stream leaves the first.
    mem_stream second;
    second.open();
    adapter_stream a;
    a.attach(inner);
    // Attaching second removes the handlers on inner, so inner's changes no longer reach the
    // mirror and position 0 comes from second.
    a.attach(second);
    inner.position.set(1);
    EXPECT_EQ(a.position.value, 0);
    second.size.set(4);
    EXPECT_EQ(a.size.value, 4);
}

TEST(AdapterStream, DestroysAnOwnedStream) {
    struct noted : mem_stream {
        explicit noted(bool& gone) : gone_(gone) {}
        ~noted() override { gone_ = true; }
        // The flag outlives the object, so the test can see whether the destructor ran.
        bool& gone_;
    };
    bool gone = false;
    {
        adapter_stream a;
        auto inner = std::make_unique<noted>(gone);
        inner->open();
        // Passing a unique_ptr gives the adapter ownership, and the adapter destroys the stream
        // along with itself.
        a.attach(std::move(inner));
        EXPECT_TRUE(a.owns());
        EXPECT_TRUE(a.opened.value);
        EXPECT_FALSE(gone);
    }
    EXPECT_TRUE(gone);

    // Destroying a stream through its base destroys it whole.
    gone = false;
    // ~noted is an override, so the stream destructor is virtual and reset through the base
    // pointer still runs ~noted.
    std::unique_ptr<stream> s = std::make_unique<noted>(gone);
    s.reset();
    EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace osb
