/*
 * Checks timers on the real main loop and on a hand-driven clock. The main-loop tests schedule a
 * timer and then run the loop themselves, since callbacks come only while it runs; the handle
 * decides how long the timer lives. The manual tests move time forward explicitly, so order and
 * due times can be compared exactly without waiting.
 */
#include "Platform/runtime/Dispatch.h"
#include "Platform/runtime/TimerScheduler.h"
#include "support/MainLoop.h"
#include "support/ManualTimerScheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::Timer;
using platform::TimerScheduler;
using testsupport::ManualTimerScheduler;

namespace {
// Rounds down to whole milliseconds. The start is taken before scheduling, so a timer that keeps
// its 80 ms interval cannot measure less than 80.
long long msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

TEST(MainLoopTimer, OneShotFiresOnceOnTheMainThreadAfterItsInterval) {
    const auto start = std::chrono::steady_clock::now();
    int fired = 0;
    long long firedAfter = 0;
    bool onMain = false;
    Timer timer = TimerScheduler::mainLoop()->schedule(80ms, false, [&] {
        ++fired;
        firedAfter = msSince(start);
        onMain = platform::DispatchQueue::isMainThread();
    });
    EXPECT_TRUE(timer.isValid());
    ASSERT_TRUE(testsupport::runMainUntil([&] { return fired > 0; }, 5s));
    // Keeps the loop running for more than two further intervals, so that a second firing would
    // show up.
    testsupport::runMainFor(200ms);
    EXPECT_EQ(fired, 1);
    EXPECT_GE(firedAfter, 80);
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(timer.isValid()) << "a one-shot timer is done once it fired";
}

TEST(MainLoopTimer, RepeatingTimerFiresUntilItInvalidatesItself) {
    int fired = 0;
    // Declared before the assignment so that the callback can reach its own handle and stop the
    // timer from within.
    Timer timer;
    timer = TimerScheduler::mainLoop()->schedule(10ms, true, [&] {
        if (++fired == 3) {
            timer.invalidate();
        }
    });
    ASSERT_TRUE(testsupport::runMainUntil([&] { return fired >= 3; }, 5s));
    testsupport::runMainFor(100ms);
    EXPECT_EQ(fired, 3);
    EXPECT_FALSE(timer.isValid());
}

TEST(MainLoopTimer, DroppingTheHandleStopsTheTimerAndDetachKeepsItGoing) {
    int stoppedFired = 0;
    auto detachedFired = std::make_shared<int>(0); // the detached timer may outlive this scope
    {
        // Capturing the counter by reference is sound because the handle goes first, at the end of
        // this inner block.
        Timer stopped = TimerScheduler::mainLoop()->schedule(20ms, true, [&] { ++stoppedFired; });
        Timer detached = TimerScheduler::mainLoop()->schedule(20ms, false, [detachedFired] { ++*detachedFired; });
        detached.detach();
        // Detaching empties the handle, so its destruction has no timer to stop.
        EXPECT_FALSE(detached.isValid());
    }
    testsupport::runMainFor(150ms);
    EXPECT_EQ(stoppedFired, 0);
    EXPECT_EQ(*detachedFired, 1);
}

TEST(MainLoopTimer, ScheduledFromAWorkerItFiresOnTheMainThread) {
    std::atomic<bool> firedOnMain{false};
    std::atomic<bool> fired{false};
    Timer timer;
    // The handle is written on the worker, but the join comes before the main loop runs, so the
    // callback cannot fire while it is still being assigned.
    std::thread worker([&] {
        timer = TimerScheduler::mainLoop()->schedule(10ms, false, [&] {
            firedOnMain = platform::DispatchQueue::isMainThread();
            fired = true;
        });
    });
    worker.join();
    ASSERT_TRUE(testsupport::runMainUntil([&] { return fired.load(); }, 5s));
    EXPECT_TRUE(firedOnMain);
}

TEST(ManualTimerSchedulerTest, AdvanceFiresDueTimersInOrderAndReArmsRepeatingOnes) {
    ManualTimerScheduler clock;
    std::vector<std::string> fired;
    // Inside a callback the clock shows that timer's due time, not the end of the advance. The
    // steps of 99 and 201 end at 300, so the repeating timer fires at 100, 200 and 300. At 200 it
    // goes ahead of the one-shot timer that was scheduled after it.
    Timer daily = clock.schedule(100ms, true, [&] { fired.push_back("repeat@" + std::to_string(clock.now().count())); });
    Timer once = clock.schedule(250ms, false, [&] { fired.push_back("once@" + std::to_string(clock.now().count())); });
    Timer sameTime = clock.schedule(200ms, false, [&] { fired.push_back("same@" + std::to_string(clock.now().count())); });
    Timer cancelled = clock.schedule(50ms, false, [&] { fired.push_back("cancelled"); });
    cancelled.invalidate();

    clock.advance(99ms);
    EXPECT_TRUE(fired.empty());
    clock.advance(201ms);
    EXPECT_EQ(fired, (std::vector<std::string>{"repeat@100", "repeat@200", "same@200", "once@250", "repeat@300"}));
    EXPECT_EQ(clock.now(), 300ms);
    EXPECT_FALSE(once.isValid());
    EXPECT_TRUE(daily.isValid());
    // Only the repeating timer is left: the one-shot ones have fired and the cancelled one is
    // gone.
    EXPECT_EQ(clock.pendingCount(), 1u);

    fired.clear();
    daily = Timer(); // replacing the handle stops the old timer
    clock.advance(1000ms);
    EXPECT_TRUE(fired.empty());
}

TEST(ManualTimerSchedulerTest, CallbacksMayScheduleAndInvalidateTimers) {
    ManualTimerScheduler clock;
    std::vector<int> fired;
    Timer follow;
    Timer self;
    Timer first = clock.schedule(10ms, false, [&] {
        fired.push_back(1);
        follow = clock.schedule(10ms, false, [&] { fired.push_back(2); });
    });
    self = clock.schedule(5ms, true, [&] {
        fired.push_back(0);
        self.invalidate();
    });
    clock.advance(30ms);
    // The repeating timer fires at 5 and stops itself, the first at 10. The follow-up counts its
    // 10 ms from that moment, so it is due at 20 and still fires within the same advance to 30.
    EXPECT_EQ(fired, (std::vector<int>{0, 1, 2}));
}
