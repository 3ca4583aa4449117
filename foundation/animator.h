// osb::animator: moves a list of float values from their starts to their targets over a
// duration along an easing curve, following an animation clock's frames, with a delay,
// repetitions and back-and-forth play.
#pragma once

#include <sys/time.h>

#include <vector>

#include "foundation/animation_clock.h"
#include "foundation/easing.h"
#include "foundation/event.h"
#include "foundation/property.h"
#include "foundation/time_source.h"

namespace osb {

// Use: capture_starts, put the targets into values, animate; observers of updated read values.
// The clock and the time source must outlive the animator. One thread (the clock's).
class animator {
  public:
    explicit animator(animation_clock& clock, const time_source& time = system_time());
    // A running animator leaves its clock.
    ~animator();
    animator(const animator&) = delete;
    animator& operator=(const animator&) = delete;

    // Stops a run, then every setting back to its default; total_frames := frames per second.
    void reset();
    // enabled := true; starts := the values.
    void capture_starts();
    // The values hold the targets: moves them from the starts, restarting a run under way.
    void animate();
    // Begins a run from the values as they are.
    void start();
    // Ends the run with every value on its target; finished fires.
    void stop();
    // Values at current_frame along the curve; updated fires.
    void update();

    std::vector<float> values;
    pbool animating{false};  // from start until the end of stop
    event updated;
    event started;
    event finished;
    property<double> delay{0.0};     // seconds before the first frame moves
    property<double> duration{1.5};  // seconds: every repetition and both directions
    pbool ping_pong{false};          // each cycle plays forward, then back
    property<int> repeat_count{1};   // below 1 counts as 1
    pbool enabled{true};             // false: ticks are ignored
    easing_fn easing = easing_function(6);
    int total_frames = 0;  // frames of one direction of one cycle
    int current_frame = 0;
    pbool running{false};  // connected to the clock
    double elapsed = 0;    // seconds of runs paused by animate
    timeval start_time{};
    timeval stop_time{};
    timeval now_time{};
    std::vector<float> targets;
    std::vector<float> starts;

  private:
    void on_tick();
    // Takes the run off the clock and adds its time to elapsed.
    void pause();
    int repeats() const;

    animation_clock& clock_;
    const time_source& time_;
};

}  // namespace osb
