// osb::animator. Frame counts are computed in double and kept in int range: a duration of 0
// or less (or NaN), no frames per second or a huge duration never divide by zero or put an
// infinite number into an int; a run of no frames ends as soon as it starts.
#include "foundation/animator.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "foundation/stopwatch.h"

namespace osb {
namespace {

int to_int(double v) {
    if (!(v > 0)) return 0;  // NaN too
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(v);
}

}  // namespace

animator::animator(animation_clock& clock, const time_source& time) : clock_(clock), time_(time) {}

animator::~animator() {
    if (running.value) clock_.tick.disconnect(funct<animator>(this, &animator::on_tick));
}

int animator::repeats() const {
    return std::max(1, repeat_count.value);
}

void animator::reset() {
    if (running.value) stop();
    delay.set(0.0);
    duration.set(1.5);
    ping_pong.set(false);
    repeat_count.set(1);
    enabled.set(true);
    easing = easing_function(6);
    current_frame = 0;
    total_frames = clock_.frames_per_second.value;
}

void animator::capture_starts() {
    enabled.set(true);
    starts = values;
}

void animator::pause() {
    stop_time = time_.now();
    running.set(false);
    elapsed += stopwatch::seconds_between(start_time, stop_time);
    clock_.tick.disconnect(funct<animator>(this, &animator::on_tick));
}

void animator::animate() {
    if (running.value) pause();
    elapsed = 0;
    current_frame = 0;
    targets = values;
    // A value added after capture_starts starts where it is asked to go.
    if (starts.size() < values.size())
        starts.insert(starts.end(), values.begin() + static_cast<long>(starts.size()),
                      values.end());
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = starts[i];
    start();
}

void animator::start() {
    animating.set(true);
    const double directions = ping_pong.value ? 2.0 : 1.0;
    const double frames = std::ceil(static_cast<double>(clock_.frames_per_second.value) *
                                    duration.value / directions / repeats());
    total_frames = to_int(frames);
    elapsed = 0;
    start_time = time_.now();
    running.set(true);
    started.fire();
    clock_.tick.connect(funct<animator>(this, &animator::on_tick));
    if (total_frames == 0 && running.value) stop();
}

void animator::stop() {
    stop_time = time_.now();
    running.set(false);
    elapsed += stopwatch::seconds_between(start_time, stop_time);
    clock_.tick.disconnect(funct<animator>(this, &animator::on_tick));
    current_frame = total_frames;
    // Exactly on the targets: some curves end a little short of b + c (exponential ones by
    // c/1024), and a run of no frames has no curve to follow.
    for (std::size_t i = 0; i < values.size() && i < targets.size() && i < starts.size(); ++i) {
        const float change = targets[i] - starts[i];
        if (change != 0) values[i] = targets[i];
    }
    updated.fire();
    finished.fire();
    animating.set(false);
}

void animator::update() {
    for (std::size_t i = 0; i < values.size() && i < targets.size() && i < starts.size(); ++i) {
        const float change = targets[i] - starts[i];
        if (change == 0) continue;  // a NaN change is not 0
        values[i] = easing(static_cast<float>(current_frame), starts[i], change,
                           static_cast<float>(total_frames), 0, 0);
    }
    updated.fire();
}

void animator::on_tick() {
    if (!running.value || easing == nullptr || !enabled.value) return;
    now_time = time_.now();
    const double seconds = stopwatch::seconds_between(start_time, now_time) + elapsed;
    const double fps = clock_.frames_per_second.value;
    const float frames = static_cast<float>(std::trunc(fps * (seconds - delay.value)));
    const float cycle = static_cast<float>(total_frames) * (ping_pong.value ? 2.0f : 1.0f);
    const float cycles = frames / cycle;
    const int repeat = repeats();
    const float done =
        repeat <= 1 ? 0.0f : std::trunc(std::clamp(cycles, 0.0f, static_cast<float>(repeat - 1)));
    float frame = frames - done * cycle;
    if (ping_pong.value && frame > static_cast<float>(total_frames))
        frame = 2.0f * static_cast<float>(total_frames) - frame;
    if (seconds < delay.value) return;
    if (static_cast<double>(frames) > fps * duration.value) {
        stop();
        return;
    }
    current_frame = std::min(total_frames, to_int(frame));
    update();
}

}  // namespace osb
