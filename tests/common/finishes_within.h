// Test helper: a watchdog for code that might never end. The work runs on a thread of its own and
// is waited for up to a bound far above its expected time; work that overruns is left running,
// detached, and reported as unfinished, so the work must own everything it touches.
#pragma once

#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <utility>

namespace osb::test {

// The work's result, or nothing when it had not ended after `bound`.
template <class Work>
auto finishes_within(std::chrono::seconds bound, Work work) -> std::optional<decltype(work())> {
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto result = task.get_future();
    std::thread runner(std::move(task));
    if (result.wait_for(bound) != std::future_status::ready) {
        runner.detach();
        return std::nullopt;
    }
    runner.join();
    return result.get();
}

}  // namespace osb::test
