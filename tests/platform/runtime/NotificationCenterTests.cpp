/*
 * Checks that a centre hands posted notifications to matching observers, on the posting thread and
 * before post returns. addObserver gives back an Observation that owns the registration: removing
 * it, destroying it or assigning over it ends the calls, and moving it passes the registration on.
 * The later tests cover changes made during delivery, removal while other threads are posting, and
 * an Observation that outlives its centre. Most callbacks write to captured locals, so the tests
 * keep the Observation in a variable for as long as they need the calls.
 */
#include "Platform/runtime/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::Notification;
using platform::NotificationCenter;
using platform::Observation;
using platform::UserInfo;
using platform::userInfoValue;

namespace {
// A scoped enum does not convert to int, which lets a test check that user info returns a value
// only as its own type.
enum class Progress { started, finished };
} // namespace

TEST(NotificationCenterTest, DeliversByNameAndSender) {
    // Both hold 0 on purpose: senders are compared by address, so equal values must not make them
    // the same sender.
    const int senderA = 0;
    const int senderB = 0;
    struct Case {
        const char* what;
        std::string observedName;
        const void* observedSender;
        std::string postedName;
        const void* postedSender;
        bool delivered;
    };
    // On the observing side an empty name matches any name and a null sender matches any sender. A
    // null sender on the posting side is no wildcard: an observer of senderA is not called for it.
    const std::vector<Case> cases{
        {"same name, any sender", "kA", nullptr, "kA", &senderA, true},
        {"same name, no sender", "kA", nullptr, "kA", nullptr, true},
        {"other name", "kA", nullptr, "kB", &senderA, false},
        {"matching sender", "kA", &senderA, "kA", &senderA, true},
        {"other sender", "kA", &senderA, "kA", &senderB, false},
        {"sender filter, posted without sender", "kA", &senderA, "kA", nullptr, false},
        {"every name", "", nullptr, "kB", &senderB, true},
        {"every name of one sender, other sender", "", &senderA, "kB", &senderB, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto center = NotificationCenter::make();
        int calls = 0;
        Notification seen;
        // The result has to be kept, because a discarded Observation would remove the observer
        // before the post.
        auto observation = center->addObserver(c.observedName, c.observedSender, [&](const Notification& n) {
            ++calls;
            seen = n;
        });
        center->post(c.postedName, c.postedSender);
        EXPECT_EQ(calls, c.delivered ? 1 : 0);
        if (c.delivered) {
            EXPECT_EQ(seen.name, c.postedName);
            EXPECT_EQ(seen.object, c.postedSender);
        }
    }
}

TEST(NotificationCenterTest, UserInfoKeepsItsTypesAndDeliveryIsSynchronousOnThePoster) {
    auto center = NotificationCenter::make();
    std::thread::id deliveredOn;
    bool handled = false;
    auto observation = center->addObserver("kNotificationConfigurationProgress", nullptr, [&](const Notification& n) {
        deliveredOn = std::this_thread::get_id();
        const bool* flag = userInfoValue<bool>(n.userInfo, "flag");
        // A fatal assertion in a lambda leaves only the lambda. In that case handled stays false,
        // and the checks after the post fail too.
        ASSERT_NE(flag, nullptr);
        EXPECT_TRUE(*flag);
        // The lookup asks for the exact stored type: a mismatch gives null, just as an absent key
        // does.
        EXPECT_EQ(userInfoValue<int>(n.userInfo, "flag"), nullptr) << "a Boolean must not turn into a number";
        const Progress* progress = userInfoValue<Progress>(n.userInfo, "progress");
        ASSERT_NE(progress, nullptr);
        EXPECT_EQ(*progress, Progress::finished);
        EXPECT_EQ(userInfoValue<int>(n.userInfo, "progress"), nullptr);
        const std::string* text = userInfoValue<std::string>(n.userInfo, "text");
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(*text, "done");
        EXPECT_EQ(userInfoValue<bool>(n.userInfo, "missing"), nullptr);
        handled = true;
    });
    std::thread poster([&] {
        center->post("kNotificationConfigurationProgress", nullptr,
                     UserInfo{{"flag", true}, {"progress", Progress::finished}, {"text", std::string("done")}});
        // Checked on the posting thread before the join, so only synchronous delivery can have set
        // the flag.
        EXPECT_TRUE(handled) << "post must return after the observer ran";
        EXPECT_EQ(deliveredOn, std::this_thread::get_id());
    });
    poster.join();
    EXPECT_TRUE(handled);
}

TEST(NotificationCenterTest, RemovedObserversAreNotCalled) {
    auto center = NotificationCenter::make();
    std::vector<std::string> calls;
    Observation kept = center->addObserver("n", nullptr, [&](const Notification&) { calls.push_back("kept"); });
    Observation removed = center->addObserver("n", nullptr, [&](const Notification&) { calls.push_back("removed"); });
    {
        // Goes out of scope at the closing brace, which ends the registration without an explicit
        // remove().
        Observation scoped = center->addObserver("n", nullptr, [&](const Notification&) { calls.push_back("scoped"); });
    }
    Observation moved = center->addObserver("n", nullptr, [&](const Notification&) { calls.push_back("moved"); });
    // The registration moves along with the object, so the observer is still called, now owned by
    // target.
    Observation target = std::move(moved);
    EXPECT_FALSE(moved.active());
    EXPECT_TRUE(target.active());
    removed.remove();
    EXPECT_FALSE(removed.active());
    center->post("n");
    // Observers run in the order in which they were registered.
    EXPECT_EQ(calls, (std::vector<std::string>{"kept", "moved"}));

    // Assigning over an active observation removes the old one.
    calls.clear();
    // The new observer is registered after "moved", so it is called second instead of taking over
    // the old one's place.
    kept = center->addObserver("n", nullptr, [&](const Notification&) { calls.push_back("replacement"); });
    center->post("n");
    EXPECT_EQ(calls, (std::vector<std::string>{"moved", "replacement"}));
}

TEST(NotificationCenterTest, ObserversMayChangeTheCentreDuringDelivery) {
    auto center = NotificationCenter::make();
    std::vector<std::string> calls;
    Observation self;
    Observation added;
    self = center->addObserver("n", nullptr, [&](const Notification&) {
        calls.push_back("self");
        // This has to return although the observer's own call is still running; waiting for that
        // call to end would deadlock.
        self.remove(); // removes itself while running
        // An observer added during a delivery does not take part in it. The first post gives
        // "self" and, through the inner post, "nested"; the second finds only the new observer and
        // gives "added".
        added = center->addObserver("n", nullptr, [&](const Notification&) { calls.push_back("added"); });
        center->post("nested");
    });
    Observation nested = center->addObserver("nested", nullptr, [&](const Notification&) { calls.push_back("nested"); });
    center->post("n");
    center->post("n");
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "nested", "added"}));
}

TEST(NotificationCenterTest, NoCallStartsOrContinuesAfterRemoveReturned) {
    auto center = NotificationCenter::make();
    std::atomic<bool> removeReturned{false};
    std::atomic<int> lateCalls{0};
    std::atomic<int> calls{0};
    Observation observation = center->addObserver("tick", nullptr, [&](const Notification&) {
        ++calls;
        // Stretches the call between its start and the check of the flag, so one still running
        // after remove() returned would be caught.
        std::this_thread::sleep_for(200us);
        if (removeReturned) {
            ++lateCalls;
        }
    });
    std::atomic<bool> stop{false};
    std::vector<std::thread> posters;
    for (int i = 0; i < 3; ++i) {
        posters.emplace_back([&] {
            while (!stop) {
                center->post("tick");
            }
        });
    }
    // Waits until 20 calls have started, so that the removal happens while the posters are busy.
    while (calls < 20) {
        std::this_thread::yield();
    }
    observation.remove();
    // Set only once remove() is back. A call that sees it true has therefore run past the removal,
    // which remove() must prevent by waiting for calls in progress on other threads.
    removeReturned = true;
    // The posters keep posting during this time, so a registration that survived would raise the
    // late count.
    std::this_thread::sleep_for(20ms);
    stop = true;
    for (auto& t : posters) {
        t.join();
    }
    EXPECT_EQ(lateCalls, 0);
}

TEST(NotificationCenterTest, AnObservationMayOutliveItsCentre) {
    int calls = 0;
    Observation observation;
    {
        auto center = NotificationCenter::make();
        // The Observation is declared outside the block, so it still exists when the local
        // reference to the centre is dropped.
        observation = center->addObserver("n", nullptr, [&](const Notification&) { ++calls; });
        center->post("n");
    }
    observation.remove(); // the centre is gone: nothing to do, nothing to crash
    EXPECT_EQ(calls, 1);
    // Repeated calls return the same default centre, so separate pieces of code can meet there.
    EXPECT_EQ(NotificationCenter::defaultCenter(), NotificationCenter::defaultCenter());
}
