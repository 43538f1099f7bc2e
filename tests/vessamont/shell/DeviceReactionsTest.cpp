/*
 * Tests how a HomeViewController reacts to devices arriving and leaving, and how USBWatcher passes
 * those events to a delegate, with no real hardware or waiting. A fake watcher keeps its handlers
 * in state shared with the test, so a test can raise an event by calling a handler directly. Page
 * effects are read from a recording web view installed in the shared Alert and AppData objects,
 * while delayed effects land in a list of events stamped with a manual clock's time. A test has to
 * start the watching before it raises events, then advance the clock to make the delayed work
 * happen.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/runtime/NotificationCenter.h"
#include "Platform/system/PciDeviceWatcher.h"
#include "Vessamont_Connect/shares/AppData.h"
#include "Vessamont_Connect/shell/Alert.h"
#include "Vessamont_Connect/shell/HomeViewController.h"
#include "Vessamont_Connect/shell/USBWatcher.h"
#include "support/MainLoop.h"
#include "support/ManualTimerScheduler.h"
#include "support/RecordingWebView.h"
#include "vessamont/BridgeTestSupport.h"

namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using vessamont::HomeViewController;

// Devices as a test decides: those present when watching starts, then events on demand.
class FakeDevices : public platform::PciDeviceWatcher {
public:
    // Held by both the test and the fake, so the test can still raise events after handing the
    // watcher over, and can inspect this state after the watcher is destroyed.
    struct Shared {
        std::vector<std::string> present;
        bool canWatch = true;
        Handlers handlers;
        int starts = 0;
    };
    explicit FakeDevices(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    // Emptying the handlers lets a test see that the watcher is gone.
    ~FakeDevices() override { shared_->handlers = {}; }

    // Stores the handlers first, then reports the present devices synchronously in list order, so
    // these arrivals are delivered before start() returns. They are reported even when canWatch
    // makes the result false.
    bool start(Handlers handlers) override {
        ++shared_->starts;
        shared_->handlers = std::move(handlers);
        for (const auto& device : shared_->present) {
            shared_->handlers.added(device);
        }
        return shared_->canWatch;
    }

private:
    std::shared_ptr<Shared> shared_;
};

// The page handed to the controller itself. It discards scripts, so nothing sent through it shows
// up in pageCalls().
class PageView : public platform::ScriptableWebView {
public:
    void evaluateJavaScript(const std::string&) override {}
    bool addScriptMessageHandler(const std::string&, MessageHandler) override { return true; }
    void setNavigationDelegate(NavigationDelegate) override {}
    void restrictToOriginOf(const std::string&, ExternalOpener) override {}
    void load(const std::string&, std::chrono::seconds) override {}
    Gtk::Widget* widget() override { return nullptr; }
};

class DeviceReactionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These objects are shared across tests, so each test installs its own page here and
        // TearDown takes it out again.
        vessamont::Alert::shared().setWebview(page);
        vessamont::AppData::shared().setWebview(page);
        HomeViewController::Environment environment;
        environment.notificationCenter = platform::NotificationCenter::make();
        environment.scheduler = clock;
        // The lambda reads devices when it is called, so a test may still fill in the present list
        // after SetUp, as long as it does so before watching starts.
        environment.makeDeviceWatcher = [this] { return std::make_unique<FakeDevices>(devices); };
        environment.refreshServices = [this] { events.push_back("refresh@" + now()); };
        environment.syncShares = [this] { events.push_back("shares@" + now()); };
        controller = std::make_shared<HomeViewController>(std::make_shared<PageView>(), environment);
    }
    void TearDown() override {
        vessamont::Alert::shared().setWebview(nullptr);
        vessamont::AppData::shared().setWebview(nullptr);
    }

    // Whole seconds on the manual clock, with fractions cut off, so a refresh run at 10 s is
    // recorded as "refresh@10".
    std::string now() const { return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(clock->now()).count()); }
    // Usable only between the watcher's start and its destruction, because the handlers are empty
    // outside that span.
    void add(const std::string& device) { devices->handlers.added(device); }
    void remove(const std::string& device) { devices->handlers.removed(device); }
    // What the page received: notices by code, and the flushes.
    std::vector<std::string> pageCalls() {
        // The main loop runs first so that work queued there is done before the scripts are read.
        // Nothing is cleared here, so each call returns the full history since the test began, and
        // later checks index past the earlier entries.
        testsupport::runMainUntilIdle();
        std::vector<std::string> calls;
        for (const auto& script : page->scripts()) {
            // A notice is reduced to the code in its JSON argument, which keeps the expectations
            // independent of its other fields. Any other script is kept word for word.
            if (const auto argument = bridgetest::singleQuotedArgument(script, "showNotification")) {
                calls.push_back("notice " + json::parse(*argument).at("code").get<std::string>());
            } else {
                calls.push_back(script);
            }
        }
        return calls;
    }

    std::shared_ptr<testsupport::RecordingWebView> page = std::make_shared<testsupport::RecordingWebView>();
    std::shared_ptr<testsupport::ManualTimerScheduler> clock = std::make_shared<testsupport::ManualTimerScheduler>();
    std::shared_ptr<FakeDevices::Shared> devices = std::make_shared<FakeDevices::Shared>();
    std::shared_ptr<HomeViewController> controller;
    std::vector<std::string> events;
};

TEST_F(DeviceReactionsTest, TwoArrivalsTwoSecondsApartNotifyOnceFlushTwiceAndRefreshAtTenAndTwelve) {
    controller->startWatchingDevices();
    add("0000:03:00.0");
    clock->advance(2s);
    add("0000:04:00.0");

    // The second arrival comes while the alert flag is down, so it adds a flush but no second
    // notice.
    EXPECT_EQ(pageCalls(), (std::vector<std::string>{"notice NOTE_DEVICE_ADDED", "flushServiceData();",
                                                     "flushServiceData();"}));
    EXPECT_FALSE(controller->canSendDeviceAlert());

    clock->advance(7s); // 9 s
    EXPECT_TRUE(events.empty());
    clock->advance(1s); // 10 s
    EXPECT_EQ(events, std::vector<std::string>{"refresh@10"});
    EXPECT_TRUE(controller->canSendDeviceAlert());

    // Each arrival has its own ten-second delay: the one made at 2 s refreshes at 12 s and is not
    // merged into the first.
    clock->advance(2s);
    EXPECT_EQ(events, (std::vector<std::string>{"refresh@10", "refresh@12"}));
    EXPECT_EQ(clock->pendingCount(), 0u);

    // Once the flag is back, the next event notifies again.
    add("0000:05:00.0");
    // Three earlier calls plus a new notice and flush make five, which puts the new notice at
    // index 3.
    EXPECT_EQ(pageCalls().size(), 5u);
    EXPECT_EQ(pageCalls()[3], "notice NOTE_DEVICE_ADDED");
}

TEST_F(DeviceReactionsTest, ARemovalWithinTheHoldFlushesAndPushesTheSharesTenSecondsAfterIt) {
    controller->startWatchingDevices();
    add("0000:03:00.0");
    clock->advance(4s);
    // Capturing starts after the arrival, so only output from the removal is examined.
    testing::internal::CaptureStdout();
    remove("0000:03:00.0");
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_NE(printed.find("device removed: 0000:03:00.0\n"), std::string::npos) << printed;
    EXPECT_EQ(pageCalls(), (std::vector<std::string>{"notice NOTE_DEVICE_ADDED", "flushServiceData();",
                                                     "flushServiceData();"}));
    clock->advance(6s); // 10 s: the arrival's refresh
    EXPECT_EQ(events, std::vector<std::string>{"refresh@10"});
    clock->advance(4s); // 14 s: the removal's refresh, then the shares
    // The removal came at 4 s, so its work is due at 14 s. The order matters here: services
    // refresh before the shares are pushed. The arrival at 10 s pushed no shares.
    EXPECT_EQ(events, (std::vector<std::string>{"refresh@10", "refresh@14", "shares@14"}));
    EXPECT_TRUE(controller->canSendDeviceAlert());

    // A removal with the flag up notifies with its own code.
    remove("0000:04:00.0");
    EXPECT_EQ(pageCalls().back(), "flushServiceData();");
    EXPECT_EQ(pageCalls()[3], "notice NOTE_DEVICE_REMOVED");
}

TEST_F(DeviceReactionsTest, ADeviceWithoutANameIsPrintedAsUnknown) {
    controller->startWatchingDevices();
    testing::internal::CaptureStdout();
    remove("");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "device removed: <unknown>\n");
}

TEST_F(DeviceReactionsTest, DevicesPresentAtStartAreArrivalsBeforeTheWatcherIsMade) {
    // Must be set before watching starts, since the fake reads the list only inside start().
    devices->present = {"0000:00:00.0", "0000:00:02.0", "0000:00:1f.0"};
    controller->startWatchingDevices();
    controller->startWatchingDevices(); // the controller keeps its one watcher

    EXPECT_EQ(devices->starts, 1);
    EXPECT_EQ(pageCalls(), (std::vector<std::string>{"notice NOTE_DEVICE_ADDED", "flushServiceData();",
                                                     "flushServiceData();", "flushServiceData();"}));
    clock->advance(10s);
    // Arrivals at the same moment share one notice, yet each schedules its own refresh.
    EXPECT_EQ(events, (std::vector<std::string>{"refresh@10", "refresh@10", "refresh@10"}));
}

TEST_F(DeviceReactionsTest, PendingTimersEndWithTheController) {
    controller->startWatchingDevices();
    add("0000:03:00.0");
    remove("0000:03:00.0");
    // Drops the fixture's reference. If a pending timer or the watcher kept the controller alive,
    // the checks below would fail.
    controller.reset();
    EXPECT_EQ(clock->pendingCount(), 0u);
    clock->advance(10s);
    EXPECT_TRUE(events.empty());
    // Its watcher went with it.
    EXPECT_FALSE(devices->handlers.added);
}

// The watcher on its own: devices present are reported in order before the constructor returns,
// events reach the delegate, and with the delegate gone they are dropped while watching goes on.
TEST(USBWatcher, ReportsToItsDelegateWhileItLives) {
    struct Recorder : vessamont::USBWatcherDelegate {
        void deviceAdded(const std::string& d) override { seen.push_back("+" + d); }
        void deviceRemoved(const std::string& d) override { seen.push_back("-" + d); }
        std::vector<std::string> seen;
    };
    auto devices = std::make_shared<FakeDevices::Shared>();
    devices->present = {"a", "b"};
    auto delegate = std::make_shared<Recorder>();
    // Watching starts inside the constructor, so both present devices are already recorded on the
    // next line.
    vessamont::USBWatcher watcher(delegate, std::make_unique<FakeDevices>(devices));
    EXPECT_EQ(delegate->seen, (std::vector<std::string>{"+a", "+b"}));
    EXPECT_TRUE(watcher.isWatching());

    devices->handlers.removed("a");
    devices->handlers.added("c");
    EXPECT_EQ(delegate->seen, (std::vector<std::string>{"+a", "+b", "-a", "+c"}));

    // Proves that the watcher does not own its delegate: after the reset, no other owner may
    // remain, or the dropped events below would test nothing.
    std::weak_ptr<Recorder> gone = delegate;
    delegate.reset();
    ASSERT_TRUE(gone.expired());
    devices->handlers.added("d"); // dropped, no crash
    devices->handlers.removed("c");
    EXPECT_TRUE(watcher.isWatching());

    auto unwatchable = std::make_shared<FakeDevices::Shared>();
    unwatchable->canWatch = false;
    // An expired delegate does not matter here, as no devices are present. The false result of
    // start() is what isWatching() reflects.
    vessamont::USBWatcher failed(std::weak_ptr<Recorder>(), std::make_unique<FakeDevices>(unwatchable));
    EXPECT_FALSE(failed.isWatching());
}

} // namespace
