#pragma once
// Schedules run-loop timers. The main loop's scheduler fires them on the main thread while the GLib
// main loop runs; tests hand the code a manual clock instead.
#include "Platform/runtime/Timer.h"

#include <chrono>
#include <functional>
#include <memory>

namespace platform {

class TimerScheduler {
public:
    using Callback = std::function<void()>;
    virtual ~TimerScheduler() = default;

    // First firing once the interval has passed; a repeating timer then fires every interval.
    // May be called from any thread.
    [[nodiscard]] virtual Timer schedule(std::chrono::milliseconds interval, bool repeats, Callback callback) = 0;

    // The main run loop: the GLib default main context.
    static std::shared_ptr<TimerScheduler> mainLoop();
};

} // namespace platform
