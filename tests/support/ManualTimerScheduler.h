#pragma once
// A timer scheduler on a manual clock: nothing fires until the test advances the clock.
#include "Platform/runtime/TimerScheduler.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace testsupport {

class ManualTimerScheduler final : public platform::TimerScheduler {
public:
    platform::Timer schedule(std::chrono::milliseconds interval, bool repeats, Callback callback) override;

    // Moves the clock forward, firing every timer that falls due on the way in order of its due
    // time (then of scheduling); repeating timers are re-armed and may fire several times.
    void advance(std::chrono::milliseconds by);
    std::chrono::milliseconds now() const;
    // Timers still scheduled.
    std::size_t pendingCount() const;

private:
    class Entry;

    mutable std::mutex mutex_;
    std::chrono::milliseconds now_{0};
    std::uint64_t nextSequence_ = 0;
    std::vector<std::shared_ptr<Entry>> entries_;
};

} // namespace testsupport
