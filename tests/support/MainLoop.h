#pragma once
// Runs the GLib default main context on the calling (main) thread, so main-queue jobs and timers
// posted by the code under test get their turn.
#include <chrono>
#include <functional>

namespace testsupport {

// Dispatches everything that is ready now, until nothing is left.
void runMainUntilIdle();
// Iterates the main context until the predicate holds or the timeout passes; returns the predicate.
bool runMainUntil(const std::function<bool()>& predicate,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Iterates the main context for the given time.
void runMainFor(std::chrono::milliseconds duration);

} // namespace testsupport
