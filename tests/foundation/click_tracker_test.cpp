// Tests of osb::click_tracker on a clock the test moves: the five behaviours of a view's mouse
// input as one table, distances, and the process-wide tracker.
#include "foundation/click_tracker.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/foundation/fake_time.h"

namespace osb {
namespace {

// Records the tracker's events by their first letter: m moved, g dragged, p pressed,
// r released, c clicked, d double-clicked, o position recorded.
struct event_tape {
    // Letters are appended in the order the tracker emits them, so an expected string fixes both
    // which signals fire and their order.
    std::string text;
    void on_moved() { text += 'm'; }
    void on_dragged() { text += 'g'; }
    void on_pressed() { text += 'p'; }
    void on_released() { text += 'r'; }
    void on_clicked() { text += 'c'; }
    void on_double() { text += 'd'; }
    void on_recorded() { text += 'o'; }

    // funct binds this tape's address, so the tape must stay alive for as long as the tracker can
    // emit to it; in the test both live in one loop pass.
    void listen(click_tracker& t) {
        t.moved.connect(funct<event_tape>(this, &event_tape::on_moved));
        t.dragged.connect(funct<event_tape>(this, &event_tape::on_dragged));
        t.pressed.connect(funct<event_tape>(this, &event_tape::on_pressed));
        t.released.connect(funct<event_tape>(this, &event_tape::on_released));
        t.clicked.connect(funct<event_tape>(this, &event_tape::on_clicked));
        t.double_clicked.connect(funct<event_tape>(this, &event_tape::on_double));
        t.position_recorded.connect(funct<event_tape>(this, &event_tape::on_recorded));
    }
};

// One input: a verb at a position after a pause.
struct input {
    char verb;  // 'd' down, 'u' up, 'm' move, 'M' move with the button down, 'o' record
    int x = 0;
    int y = 0;
    // Seconds added to the fake clock before this input; the first input of a case uses 0.
    double after = 0;  // seconds since the input before
};

struct tracker_case {
    const char* label;
    std::vector<input> inputs;
    std::string events;
};

TEST(ClickTracker, Inputs) {
    // The table pins these thresholds: a press and release of at most 0.25 s at nearly one spot
    // clicks; a second press less than 0.8 s after the first (0.75 s doubles, 0.9 s does not)
    // within a distance under 5 doubles; after a double the next press starts over; an x of 65536
    // squares to 2^32, which wraps to 0 in 32 bits, yet must still count as far.
    const std::vector<tracker_case> cases = {
        {"press and release within 0.25 s without moving",
         {{'d', 10, 10}, {'u', 10, 10, 0.1}},
         "prc"},
        {"a press of exactly 0.25 s still clicks", {{'d', 10, 10}, {'u', 10, 10, 0.25}}, "prc"},
        {"press, hold 0.3 s, release: no click", {{'d', 10, 10}, {'u', 10, 10, 0.3}}, "pr"},
        {"two quick clicks at one spot",
         {{'d', 10, 10}, {'u', 10, 10, 0.1}, {'d', 10, 10, 0.2}, {'u', 10, 10, 0.1}},
         "prcprd"},
        {"second press 0.75 s after the first still doubles",
         {{'d', 0, 0}, {'u', 0, 0, 0.1}, {'d', 0, 0, 0.65}, {'u', 0, 0, 0.1}},
         "prcprd"},
        {"second press 0.9 s after the first: two clicks",
         {{'d', 0, 0}, {'u', 0, 0, 0.1}, {'d', 0, 0, 0.8}, {'u', 0, 0, 0.1}},
         "prcprc"},
        {"two quick clicks 5 pixels apart: two clicks",
         {{'d', 10, 10}, {'u', 10, 10, 0.1}, {'d', 15, 10, 0.1}, {'u', 15, 10, 0.1}},
         "prcprc"},
        {"two quick clicks 4 pixels apart: a double click",
         {{'d', 10, 10}, {'u', 10, 10, 0.1}, {'d', 14, 10, 0.1}, {'u', 14, 10, 0.1}},
         "prcprd"},
        {"3,4 apart is 5 pixels: no double click",
         {{'d', 0, 0}, {'u', 0, 0, 0.1}, {'d', 3, 4, 0.1}, {'u', 3, 4, 0.1}},
         "prcprc"},
        {"a third quick click starts over",
         {{'d', 0, 0},
          {'u', 0, 0, 0.1},
          {'d', 0, 0, 0.1},
          {'u', 0, 0, 0.1},
          {'d', 0, 0, 0.1},
          {'u', 0, 0, 0.1}},
         "prcprdprc"},
        {"released 5 pixels from the press: no click", {{'d', 0, 0}, {'u', 5, 0, 0.1}}, "pr"},
        {"65536 pixels apart is far (a 32-bit square wrapped to 0)",
         {{'d', 0, 0}, {'u', 65536, 0, 0.1}, {'d', 65536, 0, 0.1}, {'u', 0, 0, 0.1}},
         "prpr"},
        {"the far corners of the int range are far",
         {{'d', -2147483647 - 1, -2147483647 - 1}, {'u', 2147483647, 2147483647, 0.1}},
         "pr"},
        {"a move with the button down drags", {{'M', 1, 1}}, "mg"},
        {"a move without the button only moves", {{'m', 1, 1}}, "m"},
        {"a recorded position is the press position for the release",
         {{'d', 0, 0}, {'o', 40, 40}, {'u', 40, 40, 0.1}},
         "porc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::fake_time clock;
        click_tracker tracker(clock);
        event_tape tape;
        tape.listen(tracker);
        for (const auto& in : c.inputs) {
            // Moving the clock before the input makes `after` the gap from the previous input.
            clock.advance(in.after);
            // The position and the button state are written into the tracker's fields before each
            // handler runs, because the handlers take no arguments.
            tracker.x = in.x;
            tracker.y = in.y;
            switch (in.verb) {
                case 'd':
                    tracker.button_down = true;
                    tracker.mouse_down();
                    break;
                case 'u':
                    tracker.button_down = false;
                    tracker.mouse_up();
                    break;
                case 'm':
                    tracker.button_down = false;
                    tracker.mouse_moved();
                    break;
                case 'M':
                    tracker.button_down = true;
                    tracker.mouse_moved();
                    break;
                case 'o':
                    tracker.record_position();
                    break;
            }
        }
        EXPECT_EQ(tape.text, c.events);
    }
}

// distance truncates the straight-line length: 3,3 gives 4.24, kept as 4. close holds only below
// 5, so 3,3 is close and 3,4 is not. Wide arithmetic keeps 65536 from wrapping and makes -70000 to
// 70000 come to 140000.
TEST(ClickTracker, DistanceIsTruncatedAndSummedWide) {
    EXPECT_EQ(click_tracker::distance(0, 0, 3, 4), 5);
    EXPECT_EQ(click_tracker::distance(0, 0, 3, 3), 4);  // 4.24 truncated
    EXPECT_TRUE(click_tracker::close(0, 0, 3, 3));
    EXPECT_FALSE(click_tracker::close(0, 0, 3, 4));
    EXPECT_EQ(click_tracker::distance(0, 0, 65536, 0), 65536);
    EXPECT_EQ(click_tracker::distance(-70000, 0, 70000, 0), 140000);
    // Each axis spans 2^32 - 1 here; the result only has to exceed 4, that is, be far.
    EXPECT_GT(click_tracker::distance(-2147483648LL, -2147483648LL, 2147483647LL, 2147483647LL), 4);
}

// The tracker constructed last becomes the process-wide instance, and reset makes the reset
// tracker the instance again; destroying a tracker that is not the instance leaves the instance as
// it is.
TEST(ClickTracker, ResetAndProcessWideTracker) {
    test::fake_time clock;
    auto first = std::make_unique<click_tracker>(clock);
    EXPECT_EQ(click_tracker::click_tracker_instance(), first.get());
    {
        click_tracker second(clock);
        EXPECT_EQ(click_tracker::click_tracker_instance(), &second);
        first->click_time.set(1.0);
        first->double_click_time.set(2.0);
        first->pending_click = 1;
        first->reset();
        EXPECT_EQ(click_tracker::click_tracker_instance(), first.get());
        // reset restores the defaults: 0.25 s to click, 0.8 s to double-click, no pending click.
        EXPECT_EQ(first->click_time.value, 0.25);
        EXPECT_EQ(first->double_click_time.value, 0.8);
        EXPECT_EQ(first->pending_click, 0);
    }
    EXPECT_EQ(click_tracker::click_tracker_instance(), first.get());
    first.reset();
    // Destroying the only tracker leaves no instance.
    EXPECT_EQ(click_tracker::click_tracker_instance(), nullptr);
}

}  // namespace
}  // namespace osb
