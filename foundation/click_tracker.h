// osb::click_tracker: turns raw mouse input (position, button down and up, moves) into the
// events a view needs: moved, dragged, pressed, released, clicked and double-clicked.
#pragma once

#include "foundation/event.h"
#include "foundation/property.h"
#include "foundation/stopwatch.h"
#include "foundation/time_source.h"

namespace osb {

// The last tracker constructed (or reset) is the process-wide one until it is destroyed. A
// tracker reads the time from its time source, which must outlive it. Not thread-safe.
class click_tracker {
  public:
    explicit click_tracker(const time_source& clock = system_time());
    ~click_tracker();
    click_tracker(const click_tracker&) = delete;
    click_tracker& operator=(const click_tracker&) = delete;

    // Makes this the process-wide tracker and restores the default times.
    void reset();
    // Fires moved, and dragged too while button_down is set.
    void mouse_moved();
    void mouse_down();
    void mouse_up();
    // Fires position_recorded and takes x, y as the press position.
    void record_position();

    // Whole pixels between two positions, the squares summed in 64 bits.
    static long long distance(long long x1, long long y1, long long x2, long long y2);
    // Within 4 pixels.
    [[nodiscard]] static bool close(long long x1, long long y1, long long x2, long long y2);

    static click_tracker* click_tracker_instance();

    // Written by the caller before each call.
    int x = 0;
    int y = 0;
    bool button_down = false;

    event moved;
    event pressed;
    event released;
    event clicked;
    event double_clicked;
    event dragged;
    event position_recorded;

    property<double> click_time{0.25};        // the longest press that still clicks
    property<double> double_click_time{0.8};  // first press to second press, at most

    int press_x = 0;
    int press_y = 0;
    int first_x = 0;
    int first_y = 0;
    stopwatch press_watch;
    stopwatch double_click_watch;
    int pending_click = 0;  // 1: a first press waits for its second

    // Whether the last press completed a double click; shared by every tracker.
    static inline bool double_click_seen = false;

  private:
    const time_source* clock_;
};

}  // namespace osb
