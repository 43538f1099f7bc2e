/*
 * Exercises serial, global and main queues, delayed jobs and groups with real threads and real
 * time. Jobs record what they saw in locals captured by reference, so a test has to wait for its
 * jobs before it reads those results or returns. Off the main queue that wait is a future, a sync
 * call or a join. Main-queue jobs run only while the test drives the main loop, which is why those
 * tests pump it instead of blocking.
 */
#include "Platform/runtime/Dispatch.h"
#include "support/MainLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::DispatchGroup;
using platform::DispatchQueue;
using platform::QualityOfService;

namespace {

// Waits on a future without hanging the suite when the code under test deadlocks.
template <typename T>
bool ready(std::future<T>& f, std::chrono::milliseconds timeout = 5s) {
    // A timeout yields false and cancels nothing; it lets the caller's assertion fail instead of
    // blocking forever.
    return f.wait_for(timeout) == std::future_status::ready;
}

} // namespace

TEST(DispatchSerialQueue, RunsJobsOneAtATimeInSubmissionOrder) {
    auto queue = DispatchQueue::makeSerial("test.order");
    std::vector<int> order; // unguarded on purpose: the queue must serialise access
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::set<std::thread::id> threads;
    for (int i = 0; i < 500; ++i) {
        queue->async([&, i] {
            // fetch_add returns the value before the increment, so anything other than 0 means
            // another job is between its own increment and decrement.
            if (running.fetch_add(1) != 0) {
                overlapped = true;
            }
            if (i % 50 == 0) {
                std::this_thread::sleep_for(1ms); // lets later jobs pile up behind a slow one
            }
            order.push_back(i);
            threads.insert(std::this_thread::get_id());
            running.fetch_sub(1);
        });
    }
    std::promise<void> done;
    auto finished = done.get_future();
    // Submitted last, so on a serial queue it runs after the 500 jobs. The promise also orders
    // their writes before the reads below, which is why the plain vector and set need no lock.
    queue->async([&] { done.set_value(); });
    ASSERT_TRUE(ready(finished));
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 500u);
    for (int i = 0; i < 500; ++i) {
        ASSERT_EQ(order[static_cast<std::size_t>(i)], i);
    }
    // The jobs may use one worker or several, but not the submitting thread.
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(DispatchSerialQueue, KeepsEachSubmittersOrderAcrossThreads) {
    auto queue = DispatchQueue::makeSerial("test.producers");
    std::vector<std::pair<int, int>> seen;
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < 200; ++i) {
                queue->async([&seen, p, i] { seen.emplace_back(p, i); });
            }
        });
    }
    // The joins come first so that all 800 submissions precede the empty sync job below. That job
    // then acts as a barrier: once it returns, nothing is still writing to the vector.
    for (auto& t : producers) {
        t.join();
    }
    queue->sync([] {});
    ASSERT_EQ(seen.size(), 800u);
    // Holds the next number expected from each producer. Producers may interleave freely: (0,0),
    // (2,0), (0,1) passes, while (0,1) ahead of (0,0) fails because next[0] is still 0.
    std::vector<int> next(4, 0);
    for (const auto& [p, i] : seen) {
        ASSERT_EQ(i, next[static_cast<std::size_t>(p)]) << "producer " << p;
        ++next[static_cast<std::size_t>(p)];
    }
}

TEST(DispatchSerialQueue, PendingJobsKeepTheQueueAlive) {
    // Holds the first job back, so the others are still pending when the test drops its own
    // reference to the queue.
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    std::atomic<int> ran{0};
    std::atomic<int> current{0};
    std::promise<void> done;
    auto finished = done.get_future();
    {
        auto queue = DispatchQueue::makeSerial("test.lifetime", QualityOfService::utility);
        EXPECT_EQ(queue->label(), "test.lifetime");
        std::weak_ptr<DispatchQueue> weak = queue;
        queue->async([open] { open.wait(); });
        for (int i = 0; i < 10; ++i) {
            // The capture is weak on purpose: a shared_ptr here would itself keep the queue alive,
            // and the test would prove nothing about the queue's own handling of pending jobs.
            queue->async([&, weak] {
                ++ran;
                if (auto q = weak.lock(); q && q->isCurrent()) {
                    ++current;
                }
            });
        }
        queue->async([&] { done.set_value(); });
        EXPECT_FALSE(queue->isCurrent());
    }
    // Opened only after the scope has released the local shared_ptr.
    gate.set_value();
    ASSERT_TRUE(ready(finished));
    EXPECT_EQ(ran, 10);
    // Ten means that lock() succeeded in each job, so the queue still existed while its last jobs
    // ran.
    EXPECT_EQ(current, 10);
}

TEST(DispatchGlobalQueue, ABlockedJobDoesNotHoldUpTheNextOne) {
    auto queue = DispatchQueue::global(QualityOfService::userInitiated);
    std::promise<void> released;
    auto waiter = std::async(std::launch::async, [&] {
        std::promise<void> done;
        auto finished = done.get_future();
        auto releasedFuture = released.get_future();
        queue->async([&] {
            // Blocks until a later job on the same queue has run.
            if (releasedFuture.wait_for(5s) == std::future_status::ready) {
                done.set_value();
            }
        });
        // One second longer than the job's own wait: if the later job never runs, the blocked one
        // normally gives up first and this returns false.
        return finished.wait_for(6s) == std::future_status::ready;
    });
    // Gives the first job time to start and block. If the second ran before it, the test would
    // still pass but would say nothing about blocking.
    std::this_thread::sleep_for(20ms);
    queue->async([&] { released.set_value(); });
    EXPECT_TRUE(waiter.get());
}

TEST(DispatchGlobalQueue, SyncReturnsAfterTheJobRanOnAnotherThread) {
    std::thread::id ranOn;
    bool current = false;
    auto queue = DispatchQueue::global();
    // The plain variables are enough because sync returns only after the job has written them.
    queue->sync([&] {
        ranOn = std::this_thread::get_id();
        current = queue->isCurrent();
    });
    EXPECT_NE(ranOn, std::thread::id{});
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(current);
    EXPECT_FALSE(DispatchQueue::global(QualityOfService::background)->isCurrent());
}

TEST(DispatchMainQueue, JobsFromOtherThreadsRunOnTheMainThreadInOrder) {
    ASSERT_TRUE(DispatchQueue::isMainThread());
    // Taken on the test's own thread, which the assertion above has just shown to be the main one.
    const auto mainId = std::this_thread::get_id();
    std::vector<int> order;
    std::atomic<bool> allOnMain{true};
    std::atomic<int> done{0};
    std::thread poster([&] {
        EXPECT_FALSE(DispatchQueue::isMainThread());
        EXPECT_FALSE(DispatchQueue::main()->isCurrent());
        for (int i = 0; i < 100; ++i) {
            DispatchQueue::main()->async([&, i] {
                if (std::this_thread::get_id() != mainId || !DispatchQueue::isMainThread() ||
                    !DispatchQueue::main()->isCurrent()) {
                    allOnMain = false;
                }
                order.push_back(i);
                ++done;
            });
        }
    });
    // After the join all 100 jobs are posted, yet the main loop has not run since, so the count
    // must still be 0.
    poster.join();
    EXPECT_EQ(done, 0) << "main-queue jobs must wait for the main loop";
    ASSERT_TRUE(testsupport::runMainUntil([&] { return done == 100; }));
    EXPECT_TRUE(allOnMain);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(order[static_cast<std::size_t>(i)], i);
    }
}

TEST(DispatchMainQueue, SyncRunsInlineOnTheMainThreadAndWaitsElsewhere) {
    bool inlineRan = false;
    // Nothing is pumping the main loop at this point, so a sync that queued its job and waited
    // would never return.
    DispatchQueue::main()->sync([&] { inlineRan = true; });
    EXPECT_TRUE(inlineRan);

    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        DispatchQueue::main()->sync([&] { ranOnMain = DispatchQueue::isMainThread(); });
        returned = true;
    });
    // The worker is blocked in sync until the main loop runs its job, so the loop has to be driven
    // before the join; joining first would deadlock.
    EXPECT_TRUE(testsupport::runMainUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(ranOnMain);
}

TEST(DispatchAfter, WaitsAtLeastTheDelayOnEachKindOfQueue) {
    struct Case {
        const char* name;
        std::shared_ptr<DispatchQueue> queue;
    };
    const std::vector<Case> cases{{"main", DispatchQueue::main()},
                                  {"global", DispatchQueue::global(QualityOfService::utility)},
                                  {"serial", DispatchQueue::makeSerial("test.after")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the job is scheduled, so the measured time covers the whole delay. The cast
        // to milliseconds rounds down: 119.9 ms counts as 119 and fails.
        const auto start = std::chrono::steady_clock::now();
        std::atomic<bool> fired{false};
        std::atomic<long long> elapsedMs{0};
        std::atomic<bool> onQueue{false};
        c.queue->asyncAfter(120ms, [&, q = c.queue] {
            elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                            .count();
            onQueue = q->isCurrent();
            // Written last, so whoever sees it true also sees the elapsed time and the queue
            // check.
            fired = true;
        });
        // Half the delay, spent running the main loop rather than sleeping, so that a main-queue
        // job due too early would get its chance to fire.
        testsupport::runMainFor(60ms);
        // A loaded machine can run the main loop past the delay: only a look taken before it counts.
        const bool firedYet = fired;
        if (std::chrono::steady_clock::now() - start < 120ms) {
            EXPECT_FALSE(firedYet) << "fired before its delay";
        }
        ASSERT_TRUE(testsupport::runMainUntil([&] { return fired.load(); }, 5s));
        EXPECT_GE(elapsedMs, 120);
        EXPECT_TRUE(onQueue);
    }
}

TEST(DispatchAfter, ShorterDelaysFireFirst) {
    auto queue = DispatchQueue::makeSerial("test.after.order");
    std::mutex mutex;
    std::vector<int> order;
    std::promise<void> done;
    auto finished = done.get_future();
    // The longer delay is submitted first: plain submission order would give {150, 30}, and only
    // ordering by due time gives {30, 150}. The later job also completes the promise, so both have
    // run by the time the test reads the vector.
    queue->asyncAfter(150ms, [&] {
        std::lock_guard lock(mutex);
        order.push_back(150);
        done.set_value();
    });
    queue->asyncAfter(30ms, [&] {
        std::lock_guard lock(mutex);
        order.push_back(30);
    });
    ASSERT_TRUE(ready(finished));
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<int>{30, 150}));
}

TEST(DispatchGroupTest, NotifyRunsAfterEveryMemberOnItsQueue) {
    DispatchGroup group;
    std::atomic<int> finished{0};
    auto global = DispatchQueue::global();
    for (int i = 0; i < 8; ++i) {
        // The jobs sleep from 0 to 35 ms, so they finish at different times.
        group.async(global, [&, i] {
            std::this_thread::sleep_for(std::chrono::milliseconds(5 * i));
            ++finished;
        });
    }
    group.enter(); // a member that is not a job: leaves from another thread later
    std::thread late([&] {
        std::this_thread::sleep_for(60ms);
        // Counted before leaving, since leave() may release the notification at once. With the 8
        // jobs this makes the 9 expected below.
        ++finished;
        group.leave();
    });
    // The value -1 means "not notified yet". Plain variables suffice because main-queue jobs run
    // on this same thread.
    int seenByNotify = -1;
    bool notifyOnMain = false;
    group.notify(DispatchQueue::main(), [&] {
        seenByNotify = finished;
        notifyOnMain = DispatchQueue::isMainThread();
    });
    ASSERT_TRUE(testsupport::runMainUntil([&] { return seenByNotify >= 0; }));
    late.join();
    EXPECT_EQ(seenByNotify, 9);
    EXPECT_TRUE(notifyOnMain);
}

TEST(DispatchGroupTest, NotifyOnAnEmptyGroupRunsAndWaitHonoursItsTimeout) {
    DispatchGroup group;
    // With no members there is nothing to wait for, so even a zero timeout succeeds.
    EXPECT_TRUE(group.wait(0ms));
    std::promise<void> notified;
    auto notifiedFuture = notified.get_future();
    group.notify(DispatchQueue::global(), [&] { notified.set_value(); });
    EXPECT_TRUE(ready(notifiedFuture));

    group.enter();
    const auto start = std::chrono::steady_clock::now();
    // The member entered above has not left, so the wait must use up its 80 ms and report failure.
    // Timing out does not remove the member: the later wait still needs the leave().
    EXPECT_FALSE(group.wait(80ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 80ms);
    std::thread leaver([&] {
        std::this_thread::sleep_for(30ms);
        group.leave();
    });
    EXPECT_TRUE(group.wait(5s));
    leaver.join();
}
